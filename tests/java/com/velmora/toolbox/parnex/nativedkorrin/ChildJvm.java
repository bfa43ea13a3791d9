// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.Executor;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.regex.Pattern;

/**
 * Runs a main class in a fresh JVM with this JVM's class path and library
 * path, for behaviour that needs a new process: a registry that has issued no
 * id yet, or the process's native standard output.
 */
final class ChildJvm {
    /** A finished child: its exit code, its standard output and its standard error. */
    static final class Result {
        private final int exitCode;
        private final byte[] stdout;
        private final String stderr;

        Result(int exitCode, byte[] stdout, String stderr) {
            this.exitCode = exitCode;
            this.stdout = stdout;
            this.stderr = stderr;
        }

        int exitCode() {
            return exitCode;
        }

        byte[] stdout() {
            return stdout;
        }

        String stderr() {
            return stderr;
        }

        String stdoutText() {
            return new String(stdout, StandardCharsets.UTF_8);
        }
    }

    /**
     * A warning of the JNI checker about local references that one of the
     * JDK's own natives takes, with its stack: the Windows JDK's
     * NetworkInterface.getAll, run to seed SecureRandom, takes more than the
     * 32 it may. The checker writes it to stdout, where it is cut out so that
     * the output under test is the program's own. Such a warning whose first
     * frame is in this package is not matched, and fails the run. The stack
     * is every line after it that starts with a tab.
     */
    private static final Pattern JDK_LOCAL_REF_WARNING = Pattern.compile(
            "WARNING: JNI local refs: \\d+, exceeds capacity: \\d+\\R\tat (?!"
                    + Pattern.quote(ChildJvm.class.getPackageName() + ".") + ")[^\r\n]*\\R(?:\t[^\r\n]*\\R)*");

    /**
     * The warning with which JDK 21 and later start under Wine, which does not
     * implement GetProcessGroupAffinity: it goes to stderr at every start, and
     * is cut out there so that the stderr under test is the program's own.
     */
    private static final Pattern WINE_AFFINITY_WARNING = Pattern.compile(
            "OpenJDK 64-Bit Server VM warning: Attempt to get process group affinity failed: Call not implemented\\R");

    /**
     * Each drain on a thread of its own. The common pool may have one worker
     * (on 2 cores, JDK 25 gives CompletableFuture that pool): there, the
     * stdout drain holds it until the child exits, and a child that fills its
     * stderr pipe meanwhile never does.
     */
    private static final Executor OWN_THREAD = task -> {
        Thread drainer = new Thread(task, "child JVM drain");
        drainer.setDaemon(true);
        drainer.start();
    };

    private ChildJvm() {}

    /**
     * How long a child may take, in seconds, for a base that holds on a plain
     * machine: the suite's pnx.test.timeoutScale stretches it for the JVMs
     * that run emulated or under Wine, many at once.
     */
    static long seconds(long base) {
        return Math.round(base * Double.parseDouble(System.getProperty("pnx.test.timeoutScale", "1")));
    }

    /** Reads a child's pipe to its end within the (scaled) time given, or kills the child and fails. */
    static byte[] drainWithin(Process process, InputStream in, long baseSeconds) throws Exception {
        CompletableFuture<byte[]> all = CompletableFuture.supplyAsync(() -> drain(in), OWN_THREAD);
        try {
            return all.get(seconds(baseSeconds), TimeUnit.SECONDS);
        } catch (TimeoutException e) {
            process.destroyForcibly();
            return fail("child JVM's output did not end within " + seconds(baseSeconds) + " s");
        }
    }

    static Result run(Class<?> mainClass, String... args) throws Exception {
        return run(List.of(), mainClass, args);
    }

    /** As {@link #run(Class, String...)}, with JVM arguments that come after this JVM's own. */
    static Result run(List<String> jvmArgs, Class<?> mainClass, String... args) throws Exception {
        return run(command(jvmArgs, mainClass, args));
    }

    /**
     * The command that starts mainClass in a child JVM: this JVM's class path
     * and library path, the suite's child flags, then jvmArgs.
     */
    static List<String> command(List<String> jvmArgs, Class<?> mainClass, String... args) {
        List<String> command = java("ALL-UNNAMED");
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.addAll(jvmArgs);
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
        command.add(mainClass.getName());
        command.addAll(Arrays.asList(args));
        return command;
    }

    /**
     * The command that starts mainClass, which must lie outside the library's
     * package, with the library jar on the module path and granted native
     * access by its module name; the class path is this JVM's without that
     * jar, and the library path is empty.
     */
    static List<String> onModulePath(Class<?> mainClass) {
        String jar = System.getProperty("pnx.test.libraryJar");
        List<String> command = java(MODULE);
        command.add("-Djava.library.path=");
        command.addAll(List.of("--module-path", jar, "--add-modules", MODULE, "-cp"));
        List<String> classPath = new ArrayList<>(
                Arrays.asList(System.getProperty("java.class.path").split(File.pathSeparator)));
        classPath.removeIf(entry -> Path.of(entry).toAbsolutePath().equals(Path.of(jar).toAbsolutePath()));
        command.add(String.join(File.pathSeparator, classPath));
        command.add(mainClass.getName());
        return command;
    }

    /**
     * A tool of this JVM's own (jfr, jcmd, jlink) that this machine can run,
     * or null: where the runtime has none, or where it runs emulated
     * (pnx.test.childJava), whose tools this machine cannot execute.
     */
    static Path tool(String name) {
        if (System.getProperty("pnx.test.childJava") != null) {
            return null;
        }
        boolean windows = System.getProperty("os.name").startsWith("Windows");
        Path tool = Path.of(System.getProperty("java.home"), "bin", windows ? name + ".exe" : name);
        return java.nio.file.Files.isExecutable(tool) ? tool : null;
    }

    /** The library's module, named as its package. */
    static final String MODULE = ChildJvm.class.getPackageName();

    /**
     * This JVM's java with the suite's child flags, granting native access to
     * whom on JDK 24+, which warns without it. pnx.test.childJava can name a
     * launcher to use instead, for a JVM whose own java this machine cannot
     * execute (an emulated one).
     */
    private static List<String> java(String nativeAccess) {
        List<String> command = new ArrayList<>();
        command.add(System.getProperty("pnx.test.childJava",
                Path.of(System.getProperty("java.home"), "bin", "java").toString()));
        // The -Xcheck:jni run of the suite passes its flag on to the children.
        String extra = System.getProperty("pnx.test.childJvmArgs", "").trim();
        if (!extra.isEmpty()) {
            command.addAll(Arrays.asList(extra.split("\\s+")));
        }
        if (Runtime.version().feature() >= 24) {
            command.add("--enable-native-access=" + nativeAccess);
        }
        return command;
    }

    /**
     * Starts a command with its stdin closed. Under Wine, CreateProcess once
     * failed with ERROR_INTERNAL_ERROR (1359) on a busy 2-core machine: no
     * child had started, so such a start is tried twice more, a second apart.
     */
    static Process start(List<String> command) throws IOException, InterruptedException {
        return start(new ProcessBuilder(command));
    }

    /** As {@link #start(List)}, for a command whose output goes where the builder says. */
    static Process start(ProcessBuilder builder) throws IOException, InterruptedException {
        for (int attempt = 1; ; attempt++) {
            try {
                Process process = builder.start();
                process.getOutputStream().close();
                return process;
            } catch (IOException e) {
                if (attempt == 3 || !String.valueOf(e.getMessage()).contains("CreateProcess error=1359")) {
                    throw e;
                }
                Thread.sleep(1000);
            }
        }
    }

    /** Runs a command to its end, and fails on any JNI or native-access warning in its output. */
    static Result run(List<String> command) throws Exception {
        Result result = runWithNativeAccessWarnings(command);
        String all = result.stdoutText() + result.stderr();
        assertFalse(all.contains("WARNING: A restricted method"), () -> "child JVM warned about native access:\n" + all);
        return result;
    }

    /** As {@link #run(List)}, for the tests of the native-access warning itself. */
    static Result runWithNativeAccessWarnings(List<String> command) throws Exception {
        Process process = start(command);
        CompletableFuture<byte[]> out = CompletableFuture.supplyAsync(() -> drain(process.getInputStream()),
                OWN_THREAD);
        CompletableFuture<byte[]> err = CompletableFuture.supplyAsync(() -> drain(process.getErrorStream()),
                OWN_THREAD);
        if (!process.waitFor(seconds(120), TimeUnit.SECONDS)) {
            process.destroyForcibly();
            fail("child JVM did not finish within " + seconds(120) + " s: " + command);
        }
        String stdout = JDK_LOCAL_REF_WARNING.matcher(new String(out.get(), StandardCharsets.UTF_8)).replaceAll("");
        String stderr = WINE_AFFINITY_WARNING.matcher(new String(err.get())).replaceAll("");
        Result result = new Result(process.exitValue(), stdout.getBytes(StandardCharsets.UTF_8), stderr);
        String all = result.stdoutText() + result.stderr();
        assertFalse(all.contains("WARNING in native method") || all.contains("FATAL ERROR in native method")
                || all.contains("WARNING: JNI local refs"), () -> "child JVM reported a JNI problem:\n" + all);
        return result;
    }

    /**
     * Reads a child's pipe to its end. A plain read loop: readAllBytes asks a
     * pipe for its length first, which Wine refuses.
     */
    static byte[] drain(InputStream in) {
        try (in) {
            ByteArrayOutputStream all = new ByteArrayOutputStream();
            byte[] chunk = new byte[8192];
            for (int n; (n = in.read(chunk)) >= 0; ) {
                all.write(chunk, 0, n);
            }
            return all.toByteArray();
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }
}
