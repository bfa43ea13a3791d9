// SPDX-License-Identifier: Apache-2.0
package pnxload;

import java.io.FileInputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.logging.Logger;

/**
 * One process of the load benchmark (bench/run-load-bench.sh):
 * {@code LoadMain LIBRARY bare|logging call|nocall}. It runs from a jar of
 * its own, before the library's on the class path, as an application's Main
 * does: so the JDK's jar reading is loaded before the call, as it would be.
 *
 * <p>With {@code call} it makes one trivial call that needs LIBRARY's native,
 * and so loads it; with {@code nocall} it does everything else the same, so
 * that the difference between the two processes is the load. {@code logging}
 * starts java.util.logging first, as a server has before it touches a
 * library. It prints one line, {@code call_ns=N hwm_kb=N rss_kb=N}: the
 * call's time and, read at the end, the peak and current resident memory.
 *
 * <p>It builds no string by concatenation and uses no lambda, so that it
 * loads no class of its own that a library might otherwise load first.
 * The two marker classes are loaded just before and just after the call:
 * their lines in -Xlog:class+load time it.
 */
public final class LoadMain {
    private LoadMain() {}

    /** Loaded just before the call. */
    static final class BeforeCall {}

    /** Loaded just after the call. */
    static final class AfterCall {}

    public static void main(String[] args) throws IOException {
        if (args.length != 3) {
            throw new IllegalArgumentException("usage: LoadMain LIBRARY bare|logging call|nocall");
        }
        if (args[1].equals("logging")) {
            Logger.getLogger("app").info("the application has started");
        } else if (!args[1].equals("bare")) {
            throw new IllegalArgumentException(args[1]);
        }
        boolean call = args[2].equals("call");
        if (!call && !args[2].equals("nocall")) {
            throw new IllegalArgumentException(args[2]);
        }
        Class<?> before = BeforeCall.class;
        long start = System.nanoTime();
        long result = call ? call(args[0]) : 0;
        long took = System.nanoTime() - start;
        Class<?> after = AfterCall.class;
        if (before == after || result == Long.MIN_VALUE) {
            throw new AssertionError();
        }
        byte[] status;
        try (FileInputStream in = new FileInputStream("/proc/self/status")) {
            status = in.readAllBytes();
        }
        String text = new String(status, StandardCharsets.ISO_8859_1);
        StringBuilder line = new StringBuilder("call_ns=").append(took);
        line.append(" hwm_kb=").append(field(text, "VmHWM:"));
        line.append(" rss_kb=").append(field(text, "VmRSS:"));
        System.out.println(line);
    }

    /** The trivial native call of each library: the first that needs its native. */
    private static long call(String library) {
        if (library.equals("pnxprocess")) {
            return com.velmora.toolbox.parnex.nativedkorrin.ProcessManipulation.getPID();
        } else if (library.equals("least")) {
            return pnxleast.LeastLoader.value();
        } else if (library.equals("zstd-jni")) {
            return com.github.luben.zstd.Zstd.defaultCompressionLevel();
        } else if (library.equals("jna")) {
            return com.sun.jna.Native.getLastError();
        } else if (library.equals("netty-epoll")) {
            if (!io.netty.channel.epoll.Epoll.isAvailable()) {
                throw new IllegalStateException("Netty's epoll did not load",
                        io.netty.channel.epoll.Epoll.unavailabilityCause());
            }
            return 1;
        }
        throw new IllegalArgumentException(library);
    }

    /** The number after name in /proc/self/status, in kB, or -1. */
    private static long field(String status, String name) {
        int at = status.indexOf(name);
        if (at < 0) {
            return -1;
        }
        long value = 0;
        boolean digits = false;
        for (int i = at + name.length(); i < status.length(); i++) {
            char c = status.charAt(i);
            if (c >= '0' && c <= '9') {
                value = value * 10 + (c - '0');
                digits = true;
            } else if (digits || c == '\n') {
                break;
            }
        }
        return digits ? value : -1;
    }
}
