// SPDX-License-Identifier: Apache-2.0
import com.velmora.toolbox.parnex.nativedkorrin.FreeableDirectByteBuffer;
import com.velmora.toolbox.parnex.nativedkorrin.ProcessManipulation;
import java.nio.ByteBuffer;

/**
 * Shows this process and its parent, then allocates a few native buffers,
 * shows their ids and the bytes outstanding, and frees them.
 */
public final class PnxDemo {
    public static void main(String[] args) {
        int pid = ProcessManipulation.getPID();
        int parent = ProcessManipulation.getParentPID();
        System.out.println("process " + pid + " alive: " + ProcessManipulation.isPIDAlive(pid));
        System.out.println("parent  " + parent + " alive: " + ProcessManipulation.isPIDAlive(parent));

        int[] sizes = {16, 4096, 1 << 20};
        ByteBuffer[] buffers = new ByteBuffer[sizes.length];
        for (int i = 0; i < sizes.length; i++) {
            buffers[i] = FreeableDirectByteBuffer.nativeAllocateDirect(sizes[i]);
            System.out.printf("allocated %8d bytes: id %d, position %d%n",
                    sizes[i], FreeableDirectByteBuffer.idOf(buffers[i]), buffers[i].position());
        }
        System.out.println("bytesAllocated: " + FreeableDirectByteBuffer.bytesAllocated());
        memstats();

        for (ByteBuffer buffer : buffers) {
            long id = FreeableDirectByteBuffer.idOf(buffer);
            System.out.println("free(" + id + "): " + FreeableDirectByteBuffer.free(id));
        }
        System.out.println("bytesAllocated: " + FreeableDirectByteBuffer.bytesAllocated());
        memstats();
    }

    /** The report goes to native stdout; flush Java's first so the lines come in order. */
    private static void memstats() {
        System.out.println("memstats:");
        System.out.flush();
        long total = FreeableDirectByteBuffer.memstats();
        System.out.println("memstats returned " + total);
    }
}
