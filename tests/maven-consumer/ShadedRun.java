// SPDX-License-Identifier: Apache-2.0
/** Run from source against the consumer's shaded jar: its first use of pnxprocess, or the error it meets. */
public class ShadedRun {
    public static void main(String[] args) {
        try {
            System.out.println("sum=" + com.example.pnxconsumer.Scratch.sumOfFirst(3));
        } catch (UnsatisfiedLinkError e) {
            System.out.println("error=" + e.getMessage());
        }
    }
}
