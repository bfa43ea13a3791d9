package pnxbench;

import com.velmora.toolbox.parnex.nativedkorrin.FreeableDirectByteBuffer;
import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Benchmark harness: warm-up, then rounds that alternate between the
 * candidates (A B C A B C ...), medians per candidate, and ratios taken
 * round by round, all inside one JVM run. It measures and writes CSV and
 * Markdown; it asserts nothing.
 *
 * <pre>
 *   PnxBench run RESULTS_DIR      all measurements, files named after the JDK
 *   PnxBench memstats N REPEATS   child mode: times memstats with N blocks
 * </pre>
 */
public final class PnxBench {
    static final int[] SIZES = {64, 4096, 65536, 1 << 20};
    static final int[] THREADS = {1, 4, 8};
    static final int[] OUTSTANDING = {10, 1000, 100_000};
    static final int[] REPORT_RECORDS = {1000, 100_000};
    static final int ROUNDS = 15;
    static final long BATCH_NANOS = 20_000_000;

    static volatile long sink;

    public static void main(String[] args) throws Throwable {
        if (args.length == 3 && args[0].equals("memstats")) {
            memstatsChild(Integer.parseInt(args[1]), Integer.parseInt(args[2]));
        } else if (args.length == 2 && args[0].equals("run")) {
            new PnxBench(Paths.get(args[1])).run();
        } else {
            System.err.println("usage: PnxBench run RESULTS_DIR | PnxBench memstats N REPEATS");
            System.exit(2);
        }
    }

    private final Path results;
    private final String jdk = "jdk" + Runtime.version().feature();
    private final List<String> notes = new ArrayList<>();
    private final StringBuilder markdown = new StringBuilder();

    private PnxBench(Path results) {
        this.results = results;
    }

    static double median(double[] values) {
        double[] sorted = values.clone();
        Arrays.sort(sorted);
        int n = sorted.length;
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }

    /** Cycles per batch so that one batch takes about BATCH_NANOS; also warms the candidate up. */
    static int calibrate(Candidate c, int size) throws Throwable {
        int n = 1;
        long deadline = System.nanoTime() + 300_000_000L;
        while (true) {
            long t0 = System.nanoTime();
            long s = 0;
            for (int i = 0; i < n; i++) s += c.cycle(size);
            sink += s;
            long took = System.nanoTime() - t0;
            if (took >= BATCH_NANOS / 2 && System.nanoTime() > deadline) {
                return (int) Math.max(1, n * BATCH_NANOS / took);
            }
            if (took < BATCH_NANOS) n = (int) Math.min(n * 2L, 1 << 24);
        }
    }

    static double nanosPerCycle(Candidate c, int size, int n) throws Throwable {
        long s = 0;
        long t0 = System.nanoTime();
        for (int i = 0; i < n; i++) s += c.cycle(size);
        long took = System.nanoTime() - t0;
        sink += s;
        return (double) took / n;
    }

    private void run() throws Throwable {
        Files.createDirectories(results);
        List<Candidate> candidates = Candidates.available(notes);
        markdown.append("## ").append(jdk).append(": ").append(System.getProperty("java.vm.name")).append(' ')
                .append(System.getProperty("java.runtime.version")).append("\n\n");
        // -Dpnxbench.parts=cycles,threads,... runs a subset, for quick looks.
        List<String> parts = Arrays.asList(System.getProperty("pnxbench.parts", "cycles,threads,outstanding,memstats")
                .split(","));
        if (parts.contains("cycles")) cycles(candidates);
        if (parts.contains("threads")) threads(candidates);
        if (parts.contains("outstanding")) outstanding();
        if (parts.contains("memstats")) memstats();
        if (!notes.isEmpty()) {
            markdown.append("Not measured in this run:\n\n");
            notes.forEach(n -> markdown.append("- ").append(n).append('\n'));
            markdown.append('\n');
        }
        Files.writeString(results.resolve("results-" + jdk + ".md"), markdown.toString());
        System.out.println("sink " + sink);
    }

    private PrintWriter csv(String name, String header) throws IOException {
        PrintWriter out = new PrintWriter(Files.newBufferedWriter(results.resolve(name + "-" + jdk + ".csv"),
                StandardCharsets.UTF_8));
        out.println(header);
        return out;
    }

    private void cycles(List<Candidate> candidates) throws Throwable {
        markdown.append("### Allocate + free cycle, ns (median of ").append(ROUNDS).append(" rounds)\n\n| size |");
        candidates.forEach(c -> markdown.append(' ').append(c.name()).append(" |"));
        markdown.append(" pnxprocess / floor | allocateDirect+invokeCleaner / pnxprocess |\n|---|");
        candidates.forEach(c -> markdown.append("---:|"));
        markdown.append("---:|---:|\n");
        try (PrintWriter out = csv("cycles", "jdk,size,candidate,median_ns,min_ns");
                PrintWriter ratios = csv("ratios", "jdk,size,pnxprocess_over_floor,direct_explicit_over_pnxprocess")) {
            for (int size : SIZES) {
                int k = candidates.size();
                int[] batch = new int[k];
                for (int i = 0; i < k; i++) batch[i] = calibrate(candidates.get(i), size);
                double[][] ns = new double[k][ROUNDS];
                double[] libOverFloor = new double[ROUNDS];
                double[] explicitOverLib = new double[ROUNDS];
                for (int r = 0; r < ROUNDS; r++) {
                    // Each round starts one candidate further on, and the heap is
                    // collected between batches (untimed), so that no candidate pays
                    // for the garbage or the cleaners another one left behind.
                    for (int j = 0; j < k; j++) {
                        int i = (r + j) % k;
                        System.gc();
                        ns[i][r] = nanosPerCycle(candidates.get(i), size, batch[i]);
                    }
                    libOverFloor[r] = ns[0][r] / ns[1][r];
                    explicitOverLib[r] = ns[2][r] / ns[0][r];
                }
                markdown.append("| ").append(sizeName(size)).append(" |");
                for (int i = 0; i < k; i++) {
                    double m = median(ns[i]);
                    out.printf(Locale.ROOT, "%s,%d,%s,%.1f,%.1f%n", jdk, size, candidates.get(i).name(), m,
                            Arrays.stream(ns[i]).min().getAsDouble());
                    markdown.append(String.format(Locale.ROOT, " %.0f |", m));
                }
                markdown.append(String.format(Locale.ROOT, " %.3f | %.1f |%n", median(libOverFloor),
                        median(explicitOverLib)));
                ratios.printf(Locale.ROOT, "%s,%d,%.4f,%.2f%n", jdk, size, median(libOverFloor), median(explicitOverLib));
            }
        }
        markdown.append("\nRatios are medians of the ratios taken round by round.\n\n");
    }

    /** Cycles of 64 bytes per second, summed over the threads, for the library and the floor. */
    private void threads(List<Candidate> candidates) throws Throwable {
        List<Candidate> measured = candidates.subList(0, 2);
        int rounds = 7;
        Map<String, double[]> perSecond = new LinkedHashMap<>();
        for (int r = 0; r < rounds; r++) {
            for (Candidate c : measured) {
                for (int t : THREADS) {
                    double v = throughput(c, t, 64, 300_000_000L);
                    perSecond.computeIfAbsent(c.name() + "," + t, x -> new double[rounds])[r] = v;
                }
            }
        }
        markdown.append("### Threads: 64-byte cycles per second, all threads together (median of ").append(rounds)
                .append(" rounds of 0.3 s)\n\n| candidate | 1 thread | 4 threads | 8 threads | 8 / 1 |\n")
                .append("|---|---:|---:|---:|---:|\n");
        try (PrintWriter out = csv("threads", "jdk,candidate,threads,median_cycles_per_s,median_8_over_1")) {
            for (Candidate c : measured) {
                markdown.append("| ").append(c.name()).append(" |");
                double[] ratio = new double[rounds];
                for (int r = 0; r < rounds; r++) {
                    ratio[r] = perSecond.get(c.name() + ",8")[r] / perSecond.get(c.name() + ",1")[r];
                }
                for (int t : THREADS) {
                    double m = median(perSecond.get(c.name() + "," + t));
                    out.printf(Locale.ROOT, "%s,%s,%d,%.0f,%.3f%n", jdk, c.name(), t, m, median(ratio));
                    markdown.append(String.format(Locale.ROOT, " %.2f M |", m / 1e6));
                }
                markdown.append(String.format(Locale.ROOT, " %.2f |%n", median(ratio)));
            }
        }
        markdown.append("\n").append(Runtime.getRuntime().availableProcessors()).append(" cores available.\n\n");
    }

    static double throughput(Candidate c, int threads, int size, long nanos) throws InterruptedException {
        AtomicLong total = new AtomicLong();
        CountDownLatch start = new CountDownLatch(1);
        List<Thread> workers = new ArrayList<>();
        long[] elapsed = new long[threads];
        for (int t = 0; t < threads; t++) {
            int index = t;
            Thread w = new Thread(() -> {
                try {
                    start.await();
                    long t0 = System.nanoTime();
                    long deadline = t0 + nanos;
                    long n = 0;
                    long s = 0;
                    while (true) {
                        for (int i = 0; i < 256; i++) s += c.cycle(size);
                        n += 256;
                        if (System.nanoTime() >= deadline) break;
                    }
                    elapsed[index] = System.nanoTime() - t0;
                    sink += s;
                    total.addAndGet(n);
                } catch (Throwable e) {
                    throw new IllegalStateException(e);
                }
            });
            workers.add(w);
            w.start();
        }
        start.countDown();
        long longest = 0;
        for (int t = 0; t < threads; t++) {
            workers.get(t).join();
        }
        for (long e : elapsed) longest = Math.max(longest, e);
        return total.get() * 1e9 / longest;
    }

    /** free of the newest block, and bytesAllocated, with N blocks outstanding. */
    private void outstanding() throws Throwable {
        int rounds = 7;
        int batch = 64;
        double[][] free = new double[OUTSTANDING.length][rounds];
        double[][] total = new double[OUTSTANDING.length][rounds];
        for (int warm = 0; warm < 2; warm++) {
            measureOutstanding(OUTSTANDING[1], batch);
        }
        for (int r = 0; r < rounds; r++) {
            for (int i = 0; i < OUTSTANDING.length; i++) {
                double[] m = measureOutstanding(OUTSTANDING[i], batch);
                free[i][r] = m[0];
                total[i][r] = m[1];
            }
        }
        markdown.append("### Cost with N blocks outstanding, ns per call (median of ").append(rounds)
                .append(" rounds)\n\n| outstanding | free of the newest block | bytesAllocated |\n|---:|---:|---:|\n");
        try (PrintWriter out = csv("outstanding", "jdk,outstanding,free_ns,bytes_allocated_ns")) {
            for (int i = 0; i < OUTSTANDING.length; i++) {
                double f = median(free[i]);
                double t = median(total[i]);
                out.printf(Locale.ROOT, "%s,%d,%.1f,%.1f%n", jdk, OUTSTANDING[i], f, t);
                markdown.append(String.format(Locale.ROOT, "| %,d | %.0f | %.0f |%n", OUTSTANDING[i], f, t));
            }
        }
        markdown.append("\nThe free scans the records from the oldest, so the newest block is the far end: the")
                .append(" figure is the linear scan over N records (plus up to ").append(batch)
                .append(" of the batch being freed).\n\n");
    }

    static double[] measureOutstanding(int n, int batch) {
        long[] held = new long[n];
        for (int i = 0; i < n; i++) held[i] = FreeableDirectByteBuffer.nativeAllocateDirect(64).getLong(0);
        long[] fresh = new long[batch];
        for (int i = 0; i < batch; i++) fresh[i] = FreeableDirectByteBuffer.nativeAllocateDirect(64).getLong(0);
        long t0 = System.nanoTime();
        for (int i = batch - 1; i >= 0; i--) FreeableDirectByteBuffer.free(fresh[i]);
        double freeNs = (double) (System.nanoTime() - t0) / batch;

        int calls = Math.max(8, 4_000_000 / n);
        long s = 0;
        t0 = System.nanoTime();
        for (int i = 0; i < calls; i++) s += FreeableDirectByteBuffer.bytesAllocated();
        double totalNs = (double) (System.nanoTime() - t0) / calls;
        sink += s;
        for (long id : held) FreeableDirectByteBuffer.free(id);
        return new double[] {freeNs, totalNs};
    }

    /** memstats to /dev/null, in a child JVM whose standard output is discarded. */
    private void memstats() throws Exception {
        markdown.append("### memstats to /dev/null\n\n| blocks | ms per report (median of 7) |\n|---:|---:|\n");
        try (PrintWriter out = csv("memstats", "jdk,blocks,median_ms")) {
            for (int n : REPORT_RECORDS) {
                List<String> command = new ArrayList<>();
                command.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
                command.addAll(java.lang.management.ManagementFactory.getRuntimeMXBean().getInputArguments());
                command.addAll(List.of("-cp", System.getProperty("java.class.path"), PnxBench.class.getName(),
                        "memstats", Integer.toString(n), "7"));
                Process p = new ProcessBuilder(command).redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
                String answer = new String(p.getErrorStream().readAllBytes(), StandardCharsets.UTF_8).trim();
                if (p.waitFor() != 0 || !answer.startsWith("median_ms=")) {
                    notes.add("memstats with " + n + " blocks failed: " + answer);
                    continue;
                }
                double ms = Double.parseDouble(answer.substring("median_ms=".length()));
                out.printf(Locale.ROOT, "%s,%d,%.3f%n", jdk, n, ms);
                markdown.append(String.format(Locale.ROOT, "| %,d | %.2f |%n", n, ms));
            }
        }
        markdown.append('\n');
    }

    static void memstatsChild(int n, int repeats) {
        for (int i = 0; i < n; i++) FreeableDirectByteBuffer.nativeAllocateDirect(64);
        FreeableDirectByteBuffer.memstats();
        double[] ms = new double[repeats];
        for (int r = 0; r < repeats; r++) {
            long t0 = System.nanoTime();
            FreeableDirectByteBuffer.memstats();
            ms[r] = (System.nanoTime() - t0) / 1e6;
        }
        System.err.printf(Locale.ROOT, "median_ms=%.4f%n", median(ms));
    }

    static String sizeName(int size) {
        return size >= 1 << 20 ? (size >> 20) + " MiB" : size >= 1024 ? (size >> 10) + " KiB" : size + " B";
    }
}
