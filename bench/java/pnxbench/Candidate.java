package pnxbench;

/** One way to get a direct buffer and give its memory back: one allocate + free cycle. */
interface Candidate {
    String name();

    /** Runs one cycle of {@code size} bytes and returns a value that depends on it. */
    long cycle(int size) throws Throwable;
}
