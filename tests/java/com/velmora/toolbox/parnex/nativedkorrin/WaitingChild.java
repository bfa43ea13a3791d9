// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * A child JVM that serves a client until the test is done with it: it runs
 * {@link MonitoringScenario} in a mode that waits for a file, and the test
 * reads its stdout up to the line that says it is ready.
 */
final class WaitingChild implements AutoCloseable {
    private final Process process;
    private final Path done;
    private final Path stderr;
    private final List<String> lines = new ArrayList<>();
    private final BufferedReader stdout;

    /** Starts the command, whose last argument but the mode's is the file it waits for. */
    WaitingChild(List<String> command, Path done, Path stderr) throws Exception {
        this.done = done;
        this.stderr = stderr;
        process = ChildJvm.start(new ProcessBuilder(command).redirectError(stderr.toFile()));
        stdout = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
    }

    long pid() {
        return process.pid();
    }

    /** The rest of the first stdout line that starts with prefix; fails if the child ends first. */
    String lineAfter(String prefix) throws IOException {
        for (String line; (line = stdout.readLine()) != null; ) {
            lines.add(line);
            if (line.startsWith(prefix)) {
                return line.substring(prefix.length());
            }
        }
        return fail("the child ended before a line \"" + prefix + "\": " + lines + "\n" + Files.readString(stderr));
    }

    /** Lets the child end, and checks that it ended well. */
    @Override
    public void close() throws Exception {
        Files.write(done, new byte[0]);
        if (!process.waitFor(ChildJvm.seconds(60), TimeUnit.SECONDS)) {
            process.destroyForcibly();
            fail("the child did not end");
        }
        assertEquals(0, process.exitValue(), () -> lines + "\n" + readQuietly(stderr));
    }

    private static String readQuietly(Path file) {
        try {
            return Files.readString(file);
        } catch (IOException e) {
            return e.toString();
        }
    }
}
