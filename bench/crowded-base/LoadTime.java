// SPDX-License-Identifier: Apache-2.0
import com.velmora.toolbox.parnex.nativedkorrin.ProcessManipulation;

/** Prints how long the first native call takes in this fresh JVM, the load with it, in milliseconds. */
public final class LoadTime {
    public static void main(String[] args) {
        long start = System.nanoTime();
        ProcessManipulation.getPID();
        System.out.println((System.nanoTime() - start) / 1e6);
    }
}
