// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;
import static org.junit.jupiter.api.Assumptions.assumeFalse;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.RandomAccessFile;
import java.io.UncheckedIOException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.UserPrincipal;
import java.time.Instant;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Optional;
import java.util.Random;
import java.util.Set;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.jar.JarOutputStream;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/** How the classes find their native library, what they leave on disk, and what they say when it fails. */
class LoaderTest {
    /** Windows cannot delete a loaded DLL, so there a run's copy outlives it. */
    private static final boolean KEEPS_LOADED_COPY = OS.WINDOWS.isCurrentOs();

    @TempDir
    Path tmp;

    private static ChildJvm.Result scenario(String... jvmArgs) throws Exception {
        return ChildJvm.run(List.of(jvmArgs), BundledLibraryScenario.class);
    }

    /** The flag that points the loader's extraction at dir. */
    private static String tmpdir(Path dir) {
        return "-D" + NativeLibrary.TMPDIR_PROPERTY + "=" + dir;
    }

    private static List<String> lines(ChildJvm.Result child) {
        return Arrays.asList(child.stdoutText().split("\\R"));
    }

    /** The pnxprocess-* entries left in dir. */
    private static List<String> leftovers(Path dir) throws IOException {
        try (Stream<Path> entries = Files.list(dir)) {
            return entries.map(p -> p.getFileName().toString()).filter(n -> n.startsWith("pnxprocess-"))
                    .sorted().collect(Collectors.toList());
        }
    }

    @Test
    @EnabledOnOs(value = OS.LINUX, disabledReason = "only there is a library on the suite's library path")
    void jarCopyWinsOverALibraryOnTheLibraryPathAndLeavesNothingBehind() throws Exception {
        // This suite's library path holds the build's own libpnxprocess.so.
        ChildJvm.Result child = scenario(tmpdir(tmp));
        assertEquals(0, child.exitCode(), child.stderr());
        List<String> lines = lines(child);
        assertTrue(lines.get(0).startsWith("loadedFrom=" + tmp.toAbsolutePath() + "/pnxprocess-"), lines.get(0));
        assertEquals(List.of("underTmp=true", "copyLeftBehind=false/false", "id=1 freed=true", "alive=true"),
                lines.subList(1, lines.size()));
        assertEquals("", child.stderr());
        assertEquals(List.of(), leftovers(tmp));
    }

    @Test
    void threeRunsInARowLeaveAtMostTheLastRunsCopy() throws Exception {
        for (int run = 0; run < 3; run++) {
            // Runs some minutes apart: what an earlier run left is old enough to go.
            ageLeftovers(tmp);
            ChildJvm.Result child = scenario(tmpdir(tmp));
            assertEquals(0, child.exitCode(), child.stderr());
            assertEquals(List.of("underTmp=true", "copyLeftBehind=" + (KEEPS_LOADED_COPY ? "true/true" : "false/false"),
                    "id=1 freed=true", "alive=true"), lines(child).subList(1, 5));
            assertEquals("", child.stderr());
            assertOnlyItsOwnCopyLeft(child);
        }
    }

    @Test
    void emptyLibraryPathLoadsThePrivateCopyFromJavaIoTmpdir() throws Exception {
        ChildJvm.Result child = scenario("-Djava.library.path=", "-Djava.io.tmpdir=" + tmp);
        assertEquals(0, child.exitCode(), child.stderr());
        assertEquals("underTmp=true", lines(child).get(1), child.stdoutText());
        assertOnlyItsOwnCopyLeft(child);
    }

    @Test
    void namedLibraryIsLoadedExactly() throws Exception {
        // The jar's own copy, taken out under a name the loader would never pick.
        Path named = Files.createDirectory(tmp.resolve("my libs")).resolve("own " + System.mapLibraryName("pnx"));
        Files.write(named, jarNative());
        ChildJvm.Result child = scenario("-D" + NativeLibrary.LIBRARY_PROPERTY + "=" + named, tmpdir(tmp));
        assertEquals(0, child.exitCode(), child.stderr());
        assertEquals("loadedFrom=" + named.toAbsolutePath(), lines(child).get(0));
        assertEquals("id=1 freed=true", lines(child).get(3));
        assertEquals(List.of(), leftovers(tmp), "nothing extracted");
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "missing file, there is no such file",
        "directory, it is not a regular file",
        "not a library, ''",
    })
    void brokenNamedLibraryFailsWithItsNameAndCauseAndNoFallback(String kind, String cause) throws Exception {
        Path named = tmp.resolve("libbroken.so");
        if (kind.equals("directory")) {
            Files.createDirectory(named);
        } else if (kind.equals("not a library")) {
            Files.writeString(named, "not a shared object");
        }
        // The jar's own copy would load; it must not be tried.
        ChildJvm.Result child = scenario("-D" + NativeLibrary.LIBRARY_PROPERTY + "=" + named);
        String out = child.stdoutText();
        assertTrue(out.startsWith("error=pnxprocess could not load the native library that"
                + " -Dpnxprocess.library names, " + named + ": " + cause), out);
        assertTrue(out.contains("remove the property to use the copy in the jar"), out);
        assertEquals(1, lines(child).size(), "one message, no fallback load:\n" + out);
        assertEquals(out.indexOf(named.toString()), out.lastIndexOf(named.toString()), "the path once:\n" + out);
    }

    /** A library of the JDK's own that no JVM loads at start, or null. */
    private static Path someOtherLibrary() {
        for (String name : List.of("j2pkcs11", "j2gss", "attach", "j2pcsc")) {
            for (String dir : List.of("lib", "bin")) {
                Path file = Path.of(System.getProperty("java.home"), dir, System.mapLibraryName(name));
                if (Files.isRegularFile(file)) {
                    return file;
                }
            }
        }
        return null;
    }

    @Test
    void namedLibraryThatIsNotThisPackagesIsNamedAtTheFirstUse() throws Exception {
        Path other = someOtherLibrary();
        assumeTrue(other != null, "this JDK has none of the libraries tried");
        String out = scenario("-D" + NativeLibrary.LIBRARY_PROPERTY + "=" + other).stdoutText();
        assertTrue(out.startsWith("error=pnxprocess loaded " + other.toAbsolutePath() + ", but it does not define the"
                + " natives of com.velmora.toolbox.parnex.nativedkorrin ("), out);
        assertTrue(out.contains("A shaded jar must leave this package out of relocation"), out);
    }

    /** Classes and natives in a directory, as an IDE runs them: no jar records a size or CRC-32, and the copy loads. */
    @Test
    void copyFromADirectoryOfClassesLoads() throws Exception {
        Path classes = Files.createDirectory(tmp.resolve("classes"));
        try (JarFile jar = new JarFile(System.getProperty("pnx.test.libraryJar"))) {
            for (JarEntry entry : Collections.list(jar.entries())) {
                Path target = classes.resolve(entry.getName());
                if (!entry.isDirectory() && !entry.getName().endsWith("module-info.class")) {
                    Files.createDirectories(target.getParent());
                    try (InputStream in = jar.getInputStream(entry)) {
                        Files.copy(in, target);
                    }
                }
            }
        }
        Path base = Files.createDirectory(tmp.resolve("base"));
        String out = ChildJvm.run(withLibraryJar(classes, ChildJvm.command(List.of(tmpdir(base),
                "-Djava.library.path="), BundledLibraryScenario.class))).stdoutText();
        assertTrue(out.startsWith("loadedFrom=" + base + File.separator + "pnxprocess-"), out);
        assertTrue(out.contains("id=1 freed=true"), out);
    }

    /** Some other library found on java.library.path is named by its file, not as the path. */
    @Test
    void libraryOnTheLibraryPathThatIsNotThisPackagesIsNamedByItsFile() throws Exception {
        Path other = someOtherLibrary();
        assumeTrue(other != null, "this JDK has none of the libraries tried");
        Path dir = Files.createDirectory(tmp.resolve("lib"));
        Path found = Files.copy(other, dir.resolve(System.mapLibraryName("pnxprocess")));
        Path jar = jarWithNative(tmp.resolve("no-natives.jar"), null);
        String out = ChildJvm.run(withLibraryJar(jar, ChildJvm.command(List.of("-Djava.library.path=" + dir),
                BundledLibraryScenario.class))).stdoutText();
        assertTrue(out.startsWith("error=pnxprocess loaded " + found + " (found on java.library.path), but it does not"
                + " define the natives of com.velmora.toolbox.parnex.nativedkorrin ("), out);
    }

    /**
     * A copy whose path is longer than the system lets a program open is
     * written through the directory's handle, and then does not load: the
     * error says why, and does not blame a noexec mount.
     */
    @Test
    @EnabledOnOs(value = OS.LINUX, disabledReason = "PATH_MAX of Linux, 4096 bytes")
    void copyWhosePathIsTooLongToOpenSaysSo() throws Exception {
        Path base = tmp.toAbsolutePath();
        while (base.toString().length() < 4060 - 201) {
            base = base.resolve("d".repeat(200));
        }
        base = Files.createDirectories(base.resolve("d".repeat(4060 - base.toString().length() - 1)));
        String out = scenario(tmpdir(base), "-Djava.library.path=").stdoutText();
        assertTrue(out.startsWith("error=pnxprocess extracted its native library for " + platform() + " to " + base),
                out);
        // glibc's words for ENAMETOOLONG, then musl's.
        assertTrue(out.contains(" cannot be opened (File name too long): set -Dpnxprocess.tmpdir to a directory with"
                + " a shorter path") || out.contains(" cannot be opened (Filename too long): set -Dpnxprocess.tmpdir"
                + " to a directory with a shorter path"), out);
        assertFalse(out.contains("noexec"), out);
        assertEquals(List.of(), leftovers(base));
    }

    /**
     * A umask that takes the owner's own rights leaves the private directory
     * and its copy without them; the loader gives them back, and loads. Root
     * may use a directory without rights, so a umask that takes them all is
     * tried as user 65534 (nobody) too, in a base of theirs.
     */
    @ParameterizedTest(name = "umask {0} as {1}")
    @CsvSource({"0177, this user", "0277, this user", "0777, this user", "0777, nobody"})
    @EnabledOnOs(value = OS.LINUX, disabledReason = "POSIX umask")
    void umaskThatTakesTheOwnersRightsStillLoads(String umask, String user) throws Exception {
        Path base = tmp;
        List<String> command = new ArrayList<>();
        if (user.equals("nobody")) {
            assumeTrue("root".equals(System.getProperty("user.name")), "only root can act as another user");
            assertEquals(0, new ProcessBuilder("chmod", "711", tmp.toString()).start().waitFor());
            base = Files.createDirectory(tmp.resolve("nobody"));
            assertEquals(0, new ProcessBuilder("chown", "65534:65534", base.toString()).start().waitFor());
            command.addAll(List.of("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"));
        }
        List<String> java = ChildJvm.command(List.of(tmpdir(base), "-Djava.library.path=", "-XX:-UsePerfData"),
                BundledLibraryScenario.class);
        if (user.equals("nobody")) {
            // The JVM and every class path entry must be within reach of user 65534, as in a JDK that /usr holds.
            List<String> probe = new ArrayList<>(command);
            probe.addAll(List.of("sh", "-c", "\"$0\" -version && for f in $(echo \"$1\" | tr : ' '); do test -r \"$f\""
                    + " || exit 1; done", java.get(0), java.get(java.indexOf("-cp") + 1)));
            assumeTrue(new ProcessBuilder(probe).redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.DISCARD)
                    .start().waitFor() == 0, "user 65534 cannot run this JVM or read its class path");
        }
        command.addAll(List.of("sh", "-c", "umask " + umask + " && exec \"$@\"", "sh"));
        command.addAll(java);
        ChildJvm.Result child = ChildJvm.run(command);
        String out = child.stdoutText();
        assertTrue(out.startsWith("loadedFrom=" + base + "/pnxprocess-"), out + child.stderr());
        assertTrue(out.contains("id=1 freed=true"), out);
        assertEquals(List.of(), leftovers(base));
    }

    /**
     * A base that this user may write to but not read: the directory can be
     * made, but not opened to work in it. The error says that reading is
     * what fails. The child runs as user 65534 (nobody).
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource({"its own 0300, 65534, 300", "root's 1733, 0, 1733"})
    @EnabledOnOs(value = OS.LINUX, disabledReason = "POSIX modes")
    void baseThatThisUserMayWriteButNotReadSaysSo(String description, String owner, String mode) throws Exception {
        assumeTrue("root".equals(System.getProperty("user.name")), "only root can act as another user");
        Path base = Files.createDirectory(tmp.resolve("base"));
        for (List<String> step : List.of(List.of("chmod", "711", tmp.toString()),
                List.of("chown", owner + ":" + owner, base.toString()), List.of("chmod", mode, base.toString()))) {
            assertEquals(0, new ProcessBuilder(step).inheritIO().start().waitFor(), step.toString());
        }
        List<String> command = new ArrayList<>(LoaderAttackTest.AS_ATTACKER);
        command.addAll(List.of("exec \"$@\"", "sh"));
        command.addAll(ChildJvm.command(List.of(tmpdir(base), "-Djava.library.path="), BundledLibraryScenario.class));
        String out;
        try {
            out = ChildJvm.run(command).stdoutText();
        } catch (IOException noSetpriv) {
            out = "";
        }
        assumeTrue(!out.isEmpty(), "setpriv cannot switch to another user here");
        assertTrue(out.startsWith("error=pnxprocess could not extract its native library for " + platform() + " into "
                + base + " (pnxprocess.tmpdir): this user may write to it but not read it ("), out);
        assertFalse(out.contains("may not write to it"), out);
        assertEquals(List.of(), leftovers(base));
    }

    @Test
    @EnabledOnOs(value = OS.LINUX, disabledReason = "only there is a library on the suite's library path")
    void jarCopyThatDoesNotLoadGivesWayToTheLibraryPath() throws Exception {
        assumeLibraryOnLibraryPath();
        Path jar = jarWithNative(tmp.resolve("broken.jar"), "not a library".getBytes(StandardCharsets.US_ASCII));
        ChildJvm.Result child = ChildJvm.run(withLibraryJar(jar, ChildJvm.command(List.of(tmpdir(tmp)),
                BundledLibraryScenario.class)));
        assertEquals("loadedFrom=java.library.path", lines(child).get(0), child.stdoutText());
        assertEquals("id=1 freed=true", lines(child).get(3));
        assertEquals(List.of(), leftovers(tmp), "the failed copy is removed");
    }

    @Test
    void jarCopyThatDoesNotLoadAndNoLibraryPathNameBothAttemptsAndNoWrongHint() throws Exception {
        Path jar = jarWithNative(tmp.resolve("broken.jar"), "not a library".getBytes(StandardCharsets.US_ASCII));
        String out = ChildJvm.run(withLibraryJar(jar, ChildJvm.command(
                List.of(tmpdir(tmp), "-Djava.library.path="), BundledLibraryScenario.class))).stdoutText();
        assertTrue(out.startsWith("error=pnxprocess extracted its native library for " + platform() + " to "
                + tmp + File.separator + "pnxprocess-"), out);
        assertTrue(out.contains(" but could not load it: "), out);
        assertTrue(out.contains(". Name a " + System.mapLibraryName("pnxprocess") + " built for this system with"
                + " -Dpnxprocess.library=FILE, or put its directory on java.library.path. System.loadLibrary("
                + "\"pnxprocess\") did not load one from java.library.path either: "), out);
        assertFalse(out.contains("noexec") || out.contains("glibc"), "no hint that does not fit:\n" + out);
    }

    /**
     * Only where this system's glibc is older than the one the build
     * machine's own library needs: the versions come from the dynamic
     * loader's message and getconf.
     */
    @Test
    @EnabledOnOs(OS.LINUX)
    void libraryForANewerGlibcIsNamedWithBothVersions() throws Exception {
        Path newer = Path.of(System.getProperty("pnx.test.hostLibrary", "none"));
        assumeTrue(Files.exists(newer) && "linux-x86_64".equals(platform()), "no library of this build's own");
        Path jar = jarWithNative(tmp.resolve("newer.jar"), Files.readAllBytes(newer));
        String out = ChildJvm.run(withLibraryJar(jar, ChildJvm.command(
                List.of(tmpdir(tmp), "-Djava.library.path="), BundledLibraryScenario.class))).stdoutText();
        Matcher missing = Pattern.compile("version `GLIBC_([0-9.]+)' not found").matcher(out);
        assumeTrue(missing.find(), "this system's glibc runs " + newer + ": " + out);
        String present = getconfGlibc();
        assertTrue(out.startsWith("error=pnxprocess extracted its native library for linux-x86_64 to "), out);
        assertTrue(out.contains(". That library needs glibc " + missing.group(1) + ", and this system has glibc "
                + present + ". Name a libpnxprocess.so built for this system with -Dpnxprocess.library=FILE, or"
                + " put its directory on java.library.path. System.loadLibrary(\"pnxprocess\") did not load one"
                + " from java.library.path either: "), out);
        assertFalse(out.contains("noexec"), out);
    }

    @Test
    @EnabledOnOs(OS.LINUX)
    void glibcVersionIsReadFromTheCLibraryAsGetconfNamesIt() throws Exception {
        assumeFalse(onMusl(), "this JVM runs on musl, which has no glibc version");
        assertEquals(getconfGlibc(), LoadFailures.glibcVersion(mappedGlibc().orElseThrow()));
        assertNull(LoadFailures.glibcVersion(tmp.resolve("missing")));
    }

    private static String getconfGlibc() throws Exception {
        Process getconf = new ProcessBuilder("getconf", "GNU_LIBC_VERSION").start();
        String named = new String(ChildJvm.drain(getconf.getInputStream()), StandardCharsets.US_ASCII).strip();
        assertEquals(0, getconf.waitFor());
        return named.substring("glibc ".length());
    }

    @Test
    void eachClassLoaderGetsARegistryOfItsOwnWhenThePropertyNamesOneFile() throws Exception {
        Path named = Files.createDirectory(tmp.resolve("lib")).resolve(System.mapLibraryName("pnxprocess"));
        Files.write(named, jarNative());
        ChildJvm.Result child = ChildJvm.run(List.of("-D" + NativeLibrary.LIBRARY_PROPERTY + "=" + named,
                tmpdir(tmp)), TwoClassLoadersScenario.class, System.getProperty("pnx.test.libraryJar"));
        List<String> lines = lines(child);
        assertEquals("first: id=1 from=" + named, lines.get(0), child.stdoutText());
        assertTrue(lines.get(1).startsWith("second: id=1 from=" + tmp + File.separator + "pnxprocess-"),
                child.stdoutText());
    }

    @Test
    void privateCopyThatCannotBeMadeNamesItsDirectoryAndTheProperty() throws Exception {
        Path named = Files.createDirectory(tmp.resolve("lib")).resolve(System.mapLibraryName("pnxprocess"));
        Files.write(named, jarNative());
        Path missing = tmp.resolve("missing");
        ChildJvm.Result child = ChildJvm.run(List.of("-D" + NativeLibrary.LIBRARY_PROPERTY + "=" + named,
                tmpdir(missing)), TwoClassLoadersScenario.class, System.getProperty("pnx.test.libraryJar"));
        assertEquals("second: error=java.lang.UnsatisfiedLinkError: pnxprocess could not load the native library"
                + " that -Dpnxprocess.library names, " + named + ": another class loader has loaded it, and a private"
                + " copy of it for this one could not be made into " + missing + " (pnxprocess.tmpdir): the directory"
                + " does not exist. Set -Dpnxprocess.tmpdir to a directory that exists, that this user owns and may"
                + " write to, and from which libraries may be loaded (not mounted noexec), or set"
                + " -Dpnxprocess.library to a library file of your own", lines(child).get(1), child.stdoutText());
    }

    /**
     * The second class loader's private copy of the named file goes through
     * a buffer: a file four times the heap is copied, where reading it whole
     * threw a raw OutOfMemoryError. The file is the library with a sparse
     * tail, which the dynamic loader does not map.
     */
    @Test
    void privateCopyOfANamedFileLargerThanTheHeapIsMade() throws Exception {
        Path named = Files.createDirectory(tmp.resolve("lib")).resolve(System.mapLibraryName("pnxprocess"));
        Files.write(named, jarNative());
        try (RandomAccessFile file = new RandomAccessFile(named.toFile(), "rw")) {
            file.setLength(64 << 20);
        }
        ChildJvm.Result child = ChildJvm.run(List.of("-Xmx16m", "-D" + NativeLibrary.LIBRARY_PROPERTY + "=" + named,
                tmpdir(tmp)), TwoClassLoadersScenario.class, System.getProperty("pnx.test.libraryJar"));
        List<String> lines = lines(child);
        String all = child.stdoutText() + child.stderr();
        assertEquals("first: id=1 from=" + named, lines.get(0), all);
        assertTrue(lines.size() == 2 && lines.get(1).startsWith("second: id=1 from=" + tmp + File.separator
                + "pnxprocess-"), all);
    }

    /**
     * The mount of a directory in /proc/self/mountinfo, found by its device,
     * or by its path where none lists the device, and whether it is a FUSE
     * mount that another user than root or this one (uid 1000) mounted.
     * Devices are major:minor; a ';' parts the lines.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "another user's sshfs | 0:52 | /m/x | 40 1 0:52 / /home/alice/remote rw,nosuid - fuse.sshfs bob@host: rw,user_id=1002,group_id=1002,allow_other"
                + " | fuse.sshfs at /home/alice/remote, mounted by uid 1002",
        "this user's own | 0:52 | /m/x | 40 1 0:52 / /mnt/r rw - fuse.sshfs h: rw,user_id=1000,group_id=1000 | ''",
        "root's | 0:52 | /m/x | 40 1 0:52 / /mnt/r rw - fuse.sshfs h: rw,user_id=0,group_id=0,allow_other | ''",
        "a block device's, another user's | 8:17 | /m/x | 41 1 8:17 / /media/usb rw - fuseblk /dev/sdb1 rw,user_id=1002,group_id=1002"
                + " | fuseblk at /media/usb, mounted by uid 1002",
        "plain fuse | 0:60 | /m/x | 41 1 0:60 / /m rw shared:7 - fuse lying rw,user_id=1002 | fuse at /m, mounted by uid 1002",
        "no user_id | 0:60 | /m/x | 41 1 0:60 / /m rw - fuse.x x rw,allow_other | fuse.x at /m, mounted by a user that it does not name",
        "an escaped mount point | 0:60 | /m/x | 41 1 0:60 / /mnt/my\\040files\\134 rw - fuse.x x rw,user_id=7 | fuse.x at /mnt/my files\\, mounted by uid 7",
        "a minor past 255 | 0:300 | /m/x | 41 1 0:300 / /m rw - fuse.x x rw,user_id=7 | fuse.x at /m, mounted by uid 7",
        "FUSE's control file system | 0:23 | /m/x | 25 1 0:23 / /sys/fs/fuse/connections rw - fusectl fusectl rw | ''",
        "not FUSE, whatever its options | 0:52 | /m/x | 40 1 0:52 / /tmp rw - tmpfs tmpfs rw,user_id=1002 | ''",
        "another device | 0:53 | /srv/x | 40 1 0:52 / /m rw - fuse.x x rw,user_id=1002;41 1 0:53 / /srv rw - ext4 /dev/y rw | ''",
        "a source named as the device | 0:52 | /srv/x | 40 1 0:61 / /m rw - fuse.x 0:52 rw,user_id=1002;41 1 0:52 / /srv rw - ext4 /dev/y rw | ''",
        "user_id= in the source, which its mounter names, and none in its options | 0:60 | /m/x | 41 1 0:60 / /m rw - fuse.x x,user_id=0 rw,allow_other"
                + " | fuse.x at /m, mounted by a user that it does not name",
        "user_id= in the mount's own options, which the kernel does not read | 0:60 | /m/x | 41 1 0:60 / /m rw,user_id=0 - fuse.x x rw,user_id=7"
                + " | fuse.x at /m, mounted by uid 7",
        "a device that is a prefix of another's | 0:5 | /m/x | 41 1 0:52 / /m rw - fuse.x x rw,user_id=7;42 1 0:5 / /m rw - ext4 /dev/x rw | ''",
        "a device that another's is a prefix of | 0:52 | /m/x | 42 1 0:5 / /m rw - ext4 /dev/x rw;41 1 0:52 / /m rw - fuse.x x rw,user_id=7"
                + " | fuse.x at /m, mounted by uid 7",
        "unlisted, below another user's FUSE mount | 0:99 | /m/x | 41 1 0:60 / /m rw - fuse.x x rw,user_id=7"
                + " | device 0:99, which /proc/self/mountinfo does not list, below fuse.x at /m, which",
        "unlisted, below the last of two stacked at one point | 0:99 | /m/x | 41 1 0:60 / /m rw - btrfs /dev/x rw;42 41 0:61 / /m rw - ext4 /dev/y rw"
                + " | device 0:99, which /proc/self/mountinfo does not list, below ext4 at /m, which",
        "unlisted, below a btrfs mount | 0:99 | /m/x | 41 1 0:45 /sub /m rw - btrfs /dev/x rw,subvol=/sub | ''",
        "unlisted, beside a FUSE mount whose point is a prefix of its name | 0:99 | /mx | 41 1 0:60 / /m rw - fuse.x x rw,user_id=7 | device 0:99, which /proc/self/mountinfo does not list, below ext4 at /, which",
        "unlisted, below an ext4 mount, as an unmounted FUSE mount leaves it | 0:99 | /m/x | 41 1 254:1 / /m rw - ext4 /dev/x rw | device 0:99, which /proc/self/mountinfo does not list, below ext4 at /m, which",
        "a non-ASCII mount point, in UTF-8 | 0:60 | /m/x | 41 1 0:60 / /mnt/caf\\303\\251 rw - fuse.x x rw,user_id=7 | fuse.x at /mnt/caf\u00e9, mounted by uid 7",
        "unlisted, with no mount point that holds it | 0:99 | m/x | 41 1 0:60 / /m rw - fuse.x x rw,user_id=7 | device 0:99, which /proc/self/mountinfo does not list. Use a directory on a file system that root or this user mounted",
    })
    void fuseMountOfAnotherUserIsToldFromMountInfo(String what, String device, String dir, String line,
            String expected) {
        assumeTrue(!what.contains("UTF-8") || "UTF-8".equals(System.getProperty("sun.jnu.encoding")),
                "file names here are not UTF-8");
        long major = Long.parseLong(device.substring(0, device.indexOf(':')));
        long minor = Long.parseLong(device.substring(device.indexOf(':') + 1));
        // glibc's makedev, as stat reports a device.
        long dev = (major & 0xfffL) << 8 | (major & ~0xfffL) << 32 | (minor & 0xffL) | (minor & ~0xffL) << 12;
        String mountinfo = "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n" + line.replace(';', '\n') + "\n";
        String verdict = PosixTrust.untrustedMount(PosixTrust.parse(mountinfo), dev, dir, 1000);
        if (expected.isEmpty()) {
            assertTrue(verdict == null || verdict.isEmpty() && what.contains("btrfs"), what + ": " + verdict);
        } else {
            assertTrue(verdict != null && verdict.startsWith("is on " + expected), what + ": " + verdict);
        }
    }

    @Test
    @EnabledOnOs(value = OS.LINUX, disabledReason = "only there is a library on the suite's library path")
    void eachClassLoaderGetsARegistryOfItsOwnFromTheLibraryPath() throws Exception {
        assumeLibraryOnLibraryPath();
        Path jar = jarWithNative(tmp.resolve("no-natives.jar"), null);
        ChildJvm.Result child = ChildJvm.run(List.of(tmpdir(tmp)), TwoClassLoadersScenario.class, jar.toString());
        List<String> lines = lines(child);
        assertEquals("first: id=1 from=java.library.path", lines.get(0), child.stdoutText());
        assertTrue(lines.get(1).startsWith("second: id=1 from=" + tmp + File.separator + "pnxprocess-"),
                child.stdoutText());
    }

    @Test
    void debugPropertyTracesEachStepOnStandardError() throws Exception {
        ChildJvm.Result traced = scenario(tmpdir(tmp), "-D" + NativeLibrary.DEBUG_PROPERTY + "=true");
        String library = lines(traced).get(0).substring("loadedFrom=".length());
        List<String> trace = Arrays.asList(traced.stderr().split("\\R"));
        assertTrue(trace.stream().allMatch(line -> line.startsWith("pnxprocess: ")), traced.stderr());
        assertTrue(trace.get(0).startsWith("pnxprocess: platform " + platform() + " "), traced.stderr());
        assertTrue(trace.contains("pnxprocess: extracting into " + tmp.toAbsolutePath() + " (pnxprocess.tmpdir)"),
                traced.stderr());
        assertTrue(trace.contains("pnxprocess: loaded " + library), traced.stderr());
        assertEquals("", scenario(tmpdir(tmp)).stderr(), "nothing without the property");
    }

    /**
     * A logging framework on the class path, with a System.LoggerFinder of
     * its own, hears the steps of a failed load, and of one traced with the
     * property; a load that works without it starts no logger at all.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "a failed load         | -Dpnxprocess.library=/nonexistent/libpnxprocess.so | -Dpnxprocess.library names ",
        "a load with the trace | -Dpnxprocess.debug=true                            | loaded ",
        "a load                | -Dpnxprocess.debug=false                           | ''",
    })
    void loggingFrameworkHearsTheStepsOfAFailedOrTracedLoadOnly(String what, String flag, String step)
            throws Exception {
        Path finder = tmp.resolve("finder.jar");
        try (JarOutputStream jar = new JarOutputStream(Files.newOutputStream(finder))) {
            jar.putNextEntry(new JarEntry("META-INF/services/java.lang.System$LoggerFinder"));
            jar.write((RecordingLoggerFinder.class.getName() + "\n").getBytes(StandardCharsets.UTF_8));
        }
        List<String> command = ChildJvm.command(List.of(tmpdir(tmp), flag), BundledLibraryScenario.class);
        int classPath = command.indexOf("-cp") + 1;
        command.set(classPath, command.get(classPath) + File.pathSeparator + finder);
        ChildJvm.Result child = ChildJvm.run(command);
        List<String> logged = Arrays.stream(child.stderr().split("\\R")).filter(line -> line.startsWith("logged: "))
                .collect(Collectors.toList());
        String logger = "logged: " + NativeLibrary.class.getPackageName() + " DEBUG ";
        if (step.isEmpty()) {
            assertTrue(child.stdoutText().startsWith("loadedFrom="), child.stdoutText());
            assertEquals(List.of(), logged, what);
        } else {
            assertTrue(logged.stream().anyMatch(line -> line.startsWith(logger + step)), what + ": " + child.stderr());
        }
    }

    /** The trace reaches the application's logging, here java.util.logging, without the property. */
    @Test
    void traceGoesThroughSystemLoggerAtDebug() throws Exception {
        assumeTrue(ModuleLayer.boot().findModule("java.logging").isPresent(), "this runtime has no java.util.logging");
        Path config = tmp.resolve("logging.properties");
        Files.writeString(config, "handlers=java.util.logging.ConsoleHandler\n"
                + "java.util.logging.ConsoleHandler.level=FINE\n"
                + "java.util.logging.SimpleFormatter.format=%3$s %4$s %5$s%n\n"
                + NativeLibrary.class.getPackageName() + ".level=FINE\n");
        ChildJvm.Result logged = scenario(tmpdir(tmp), "-Djava.util.logging.config.file=" + config);
        String library = lines(logged).get(0).substring("loadedFrom=".length());
        String logger = NativeLibrary.class.getPackageName();
        List<String> trace = Arrays.asList(logged.stderr().split("\\R"));
        assertTrue(trace.get(0).startsWith(logger + " FINE platform " + platform() + " "), logged.stderr());
        assertTrue(trace.contains(logger + " FINE loaded " + library), logged.stderr());
        assertFalse(logged.stderr().contains("pnxprocess: "), "System.err only with the property:\n" + logged.stderr());
    }

    @ParameterizedTest(name = "mode {0}")
    @CsvSource({"777, false", "1777, true", "1770, true", "755, true"})
    @EnabledOnOs(value = OS.LINUX, disabledReason = "POSIX modes")
    void baseThatOthersMayWriteToNeedsTheStickyBit(String mode, boolean accepted) throws Exception {
        Path base = Files.createDirectory(tmp.resolve("base-" + mode));
        assertEquals(0, new ProcessBuilder("chmod", mode, base.toString()).start().waitFor());
        String out = scenario(tmpdir(base)).stdoutText();
        if (accepted) {
            assertTrue(out.startsWith("loadedFrom=" + base + File.separator + "pnxprocess-"), out);
        } else {
            assertEquals("error=pnxprocess could not extract its native library for " + platform() + " into "
                    + base + " (pnxprocess.tmpdir): the directory has mode 0" + mode + ": other users may write to"
                    + " it and it has no sticky bit, so they could rename this library's directory away and put"
                    + " their own in its place before it is loaded. Make it writable by its owner only (chmod go-w "
                    + base + "), give it the sticky bit (chmod +t " + base + ") as /tmp has, or use a directory of"
                    + " this user's own. Set -Dpnxprocess.tmpdir to a directory that exists,"
                    + " that this user owns and may write to, and from which libraries may be loaded (not mounted"
                    + " noexec), or set -Dpnxprocess.library to a library file of your own", out.strip());
            assertEquals(List.of(), leftovers(base));
        }
    }

    /**
     * A base that its group may write to, or a directory above it, without
     * the sticky bit, is refused, whoever /etc/group says is in that group:
     * the kernel, not that file, says who holds a group, and a process can
     * hold one that the file no longer lists. A directory with an access
     * list that lets another user write shows it in its group bits, the
     * list's mask, and is refused as well. Root is this user.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "the base, of a group that only this user is in | base | chgrp 4242; chmod 775 | has mode 0775: the users of its group 4242 may write",
        "the base, 0755 with an access list that lets nobody write | base | chmod 755; setfacl -m u:nobody:rwx | has mode 0775: the users of its group 0 may write",
        "a parent, 0755 with such an access list, of a 0700 base | parent | chmod 755; setfacl -m u:nobody:rwx | has mode 0775: the users of its group 0 may write",
        "the base, 0755 with an access list whose mask bounds nobody to reading | none | chmod 755; setfacl -m u:nobody:rwx,m::rx | ''",
    })
    @EnabledOnOs(value = OS.LINUX, disabledReason = "POSIX groups and access lists")
    void directoryThatItsGroupOrAnAccessListLetsOthersWriteToIsRefused(String what, String which, String commands,
            String expected) throws Exception {
        assumeTrue("root".equals(System.getProperty("user.name")), "only root can give a directory another group");
        assumeTrue(!commands.contains("setfacl") || canRun("setfacl", "--version"), "no setfacl here (the acl package)");
        Path parent = Files.createDirectory(tmp.resolve("parent"));
        Path base = Files.createDirectory(parent.resolve("base"));
        Path changed = which.equals("parent") ? parent : base;
        assertEquals(0, new ProcessBuilder("chmod", "700", base.toString()).start().waitFor());
        for (String command : commands.split("; ")) {
            List<String> words = new ArrayList<>(List.of(command.split(" ")));
            words.add(changed.toString());
            assertEquals(0, new ProcessBuilder(words).inheritIO().start().waitFor(), command);
        }
        String out = scenario(tmpdir(base), "-Djava.library.path=").stdoutText();
        if (expected.isEmpty()) {
            assertTrue(out.startsWith("loadedFrom=" + base + File.separator + "pnxprocess-"), out);
            return;
        }
        assertTrue(out.startsWith("error=pnxprocess could not extract its native library for " + platform()
                + " into " + base + " (pnxprocess.tmpdir): the directory " + (which.equals("parent") ? parent
                + ", on the way to it, " : "") + expected + " to it and it has no sticky bit, so they could rename"),
                out);
        assertTrue(out.contains("Make it writable by its owner only (chmod g-w " + changed + "), give it the sticky"
                + " bit (chmod +t " + changed + ") as /tmp has, or use a directory of this user's own. "), out);
        assertEquals(List.of(), leftovers(base));
    }

    @Test
    @EnabledOnOs(value = OS.LINUX, disabledReason = "POSIX modes")
    void directoryOnTheWayToTheBaseIsCheckedToo() throws Exception {
        Path open = Files.createDirectory(tmp.resolve("open"));
        Path base = Files.createDirectory(open.resolve("base"));
        assertEquals(0, new ProcessBuilder("chmod", "777", open.toString()).start().waitFor());
        String out = scenario(tmpdir(base)).stdoutText();
        assertTrue(out.startsWith("error=pnxprocess could not extract its native library for " + platform() + " into "
                + base + " (pnxprocess.tmpdir): the directory " + open + ", on the way to it, has mode 0777: "), out);
        assertEquals(List.of(), leftovers(base));
    }

    /**
     * A processor that the jar does not carry is one the build can make a
     * library for, and the error says to; a system that the library does not
     * serve is one the build refuses, and the error says so instead.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "-Dos.arch=sparcv9     | on sparcv9 in its jar | Build libpnxprocess.so for this platform, then name the file with -Dpnxprocess.library=FILE or put its directory on java.library.path (-Djava.library.path=DIR)",
        "-Dos.name=Mac OS X    | Mac OS X on          | pnxprocess serves Linux and Windows alone, and its build makes no library for Mac OS X: ask Availability.isAvailable() first, and use a fallback here",
        "-Dos.name=FreeBSD     | FreeBSD on           | pnxprocess serves Linux and Windows alone, and its build makes no library for FreeBSD: ask Availability.isAvailable() first, and use a fallback here",
    })
    void unsupportedPlatformFailsWithOneClearError(String flag, String named, String remedy) throws Exception {
        assumeTrue(OS.LINUX.isCurrentOs() || flag.contains("arch"), "Windows names its library pnxprocess.dll");
        ChildJvm.Result child = scenario("-Djava.library.path=", flag);
        assertEquals(0, child.exitCode(), child.stderr());
        String out = child.stdoutText().strip();
        assertTrue(out.startsWith("error=pnxprocess has no native library for "), out);
        assertTrue(out.contains(named), out);
        assertTrue(out.contains("System.loadLibrary(\"pnxprocess\") found none"), out);
        assertTrue(out.endsWith(". " + remedy.replace("libpnxprocess.so", System.mapLibraryName("pnxprocess"))), out);
    }

    /**
     * Set-ups that cannot work fail with their cause and a remedy that
     * works: no /proc, from which the loader learns its C library, user and
     * mounts; a base on /proc, where nothing can be made; a base whose name
     * holds bytes that file names here cannot (the JVM reads them as U+FFFD).
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "no /proc | cannot be read (java.nio.file.NoSuchFileException: /proc/self/exe). Mount /proc (mount -t proc proc /proc), where the loader asks the kernel which C library, user and mounts this process has, or set -Dpnxprocess.library to a library file of your own",
        "a base on /proc | into /proc/self (pnxprocess.tmpdir): its file system makes no directories (java.nio.file.NoSuchFileException: /proc/",
        "a base whose name is not UTF-8 | (pnxprocess.tmpdir): there is no such directory: its name holds U+FFFD, which stands for bytes that file names here, in UTF-8, cannot hold, so no directory of that name can be given. Rename it, or name another. Set -Dpnxprocess.tmpdir to",
    })
    @EnabledOnOs(value = OS.LINUX, disabledReason = "/proc and byte file names")
    void setUpThatCannotWorkIsNamedWithItsCauseAndRemedy(String what, String expected) throws Exception {
        List<String> java = ChildJvm.command(List.of("-Djava.library.path="), BundledLibraryScenario.class);
        List<String> command = new ArrayList<>();
        if (what.equals("no /proc")) {
            // The launcher finds its libraries through /proc/self/exe: here they are named.
            Path home = Path.of(java.get(0)).toRealPath().getParent().getParent();
            command.addAll(inMountNamespace("umount -l /proc && export LD_LIBRARY_PATH=\"$0/lib:$0/lib/server\"",
                    home.toString()));
            command.addAll(java);
        } else if (what.contains("/proc")) {
            command.addAll(ChildJvm.command(List.of("-Djava.library.path=", "-Dpnxprocess.tmpdir=/proc/self"),
                    BundledLibraryScenario.class));
        } else {
            assumeTrue("UTF-8".equals(System.getProperty("sun.jnu.encoding")), "file names here are not UTF-8");
            // A directory named with the byte 0xff, which the JVM reads back as U+FFFD.
            command.addAll(List.of("sh", "-c", "d=\"$0/$(printf 'x\\377')\" && mkdir \"$d\" && java=$1 && shift && exec"
                    + " \"$java\" \"-Dpnxprocess.tmpdir=$d\" \"$@\"", tmp.toString()));
            command.addAll(java);
        }
        ChildJvm.Result child = ChildJvm.run(command);
        String out = child.stdoutText().strip();
        assumeFalse(out.isEmpty() && (child.stderr().contains("error while loading shared libraries")
                || child.stderr().contains("Error loading shared library")), "this JVM's launcher cannot start"
                + " without /proc: " + child.stderr());
        // Under qemu-user, which answers for /proc/self/exe itself, /proc/self/status is the first that fails.
        assertTrue(out.contains(System.getProperty("pnx.test.emulator") == null ? expected
                : expected.replace("/proc/self/exe)", "/proc/self/status)")), out + child.stderr());
    }

    /** The program interpreter that the JVM's launcher names tells its C library, whatever else is installed. */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "Alpine, x86-64                                   | /lib/ld-musl-x86_64.so.1                   | true",
        "Alpine, arm64                                    | /lib/ld-musl-aarch64.so.1                  | true",
        "musl's libc.so, which Debian's ld-musl links to  | /usr/lib/x86_64-linux-musl/libc.so         | true",
        "Debian, x86-64                                   | /lib64/ld-linux-x86-64.so.2                | false",
        "Debian, arm64                                    | /lib/ld-linux-aarch64.so.1                 | false",
        "Debian, i386                                     | /lib/ld-linux.so.2                         | false",
        "Debian, s390x                                    | /lib/ld64.so.1                             | false",
        "glibc's C library                                | /usr/lib/x86_64-linux-gnu/libc.so.6        | false",
    })
    void muslIsToldFromTheLaunchersInterpreter(String system, String interpreter, boolean musl) {
        assertEquals(musl, Platform.isMusl(interpreter), system);
    }

    /**
     * The PT_INTERP of an ELF header of either width and byte order, after
     * another program header; none where the header names none, or is cut
     * short. This JVM's own launcher names the loader that its maps show.
     */
    @ParameterizedTest(name = "{0}-bit, big-endian {1}")
    @CsvSource({"64, false", "64, true", "32, false", "32, true"})
    void interpreterIsReadFromTheProgramHeaders(int bits, boolean big) throws Exception {
        boolean wide = bits == 64;
        ByteBuffer elf = ByteBuffer.allocate(512).order(big ? ByteOrder.BIG_ENDIAN : ByteOrder.LITTLE_ENDIAN);
        elf.put(new byte[] {0x7f, 'E', 'L', 'F', (byte) (wide ? 2 : 1), (byte) (big ? 2 : 1)});
        int table = wide ? 64 : 52;
        int size = wide ? 56 : 32;
        if (wide) {
            elf.putLong(0x20, table).putShort(0x36, (short) size).putShort(0x38, (short) 2);
        } else {
            elf.putInt(0x1c, table).putShort(0x2a, (short) size).putShort(0x2c, (short) 2);
        }
        byte[] name = "/lib/ld-musl-test.so.1\0".getBytes(StandardCharsets.ISO_8859_1);
        int at = table + 2 * size;
        elf.putInt(table, 6); // PT_PHDR first
        elf.putInt(table + size, 3);
        if (wide) {
            elf.putLong(table + size + 8, at).putLong(table + size + 32, name.length);
        } else {
            elf.putInt(table + size + 4, at).putInt(table + size + 16, name.length);
        }
        elf.position(at);
        elf.put(name);
        assertEquals("/lib/ld-musl-test.so.1", Platform.interpreter(elf.array()));
        assertNull(Platform.interpreter(Arrays.copyOf(elf.array(), at)), "cut short");
        elf.putInt(table + size, 1); // PT_LOAD: no interpreter
        assertNull(Platform.interpreter(elf.array()));

        assumeTrue(OS.LINUX.isCurrentOs() && System.getProperty("pnx.test.emulator") == null,
                "the launcher's maps are Linux's, and qemu-user's, which maps the loader itself, are its own");
        byte[] launcher;
        try (InputStream in = Files.newInputStream(Path.of("/proc/self/exe"))) {
            launcher = in.readNBytes(4096);
        }
        String own = Platform.interpreter(launcher);
        assertNotNull(own, "the JVM's launcher names its loader");
        String maps = Files.readString(Path.of("/proc/self/maps"), StandardCharsets.ISO_8859_1);
        assertTrue(maps.contains(" " + Path.of(own).toRealPath() + "\n"), own + " is not mapped:\n" + maps);
    }

    /** Each os.arch of each row of the table, on its system and C library, names the row's folder. */
    static Stream<Arguments> tableRows() {
        return PlatformTable.rows().stream().flatMap(row -> Arrays.stream(row.get("os_arch").split(","))
                .map(arch -> Arguments.of(row.get("libc").equals("msvcrt") ? "Windows 11" : "Linux", arch,
                        row.get("libc").equals("musl"), row.get("folder"))));
    }

    @ParameterizedTest(name = "{0} on {1}, musl={2}")
    @MethodSource("tableRows")
    void eachRowOfTheTableNamesItsFolder(String os, String arch, boolean musl, String folder) {
        assertEquals(folder, Platform.folder(os, arch, musl));
    }

    @ParameterizedTest(name = "{0} on {1}, musl={2}")
    @CsvSource({
        "Linux, AMD64, false, linux-x86_64",
        "LINUX, x86_64, false, linux-x86_64",
        // Big-endian POWER, 32-bit POWER and MIPS: no library in the jar.
        "Linux, ppc64, false, ''",
        "Linux, ppc, false, ''",
        "Linux, mips64el, false, ''",
        // On musl: x86-64 and 64-bit ARM only.
        "Linux, arm, true, ''",
        "Linux, sparcv9, true, ''",
        "Windows 11, x86, false, ''",
        "Windows 11, aarch64, false, ''",
        "Mac OS X, aarch64, false, ''",
        // An os.arch that holds the table's separators matches nothing.
        "Linux, amd64=linux-x86_64|glibc amd64, false, ''",
        "Linux, '', false, ''",
    })
    void eachProcessorNamesItsFolder(String os, String arch, boolean musl, String folder) {
        assertEquals(folder.isEmpty() ? null : folder, Platform.folder(os, arch, musl));
    }

    @Test
    void missingTmpdirIsNamedWithWhatToDo() throws Exception {
        Path missing = tmp.resolve("missing");
        String out = scenario(tmpdir(missing)).stdoutText();
        assertEquals("error=pnxprocess could not extract its native library for " + platform() + " into "
                + missing + " (pnxprocess.tmpdir): the directory does not exist. Set -Dpnxprocess.tmpdir to a"
                + " directory that exists, that this user owns and may write to, and from which libraries may be"
                + " loaded (not mounted noexec), or set -Dpnxprocess.library to a library file of your own",
                out.strip());
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "ro, 'it is on a read-only file system'",
        "noexec, ' (pnxprocess.tmpdir) is on a file system mounted noexec: set -Dpnxprocess.tmpdir'",
    })
    @EnabledOnOs(OS.LINUX)
    void unusableTmpdirMountIsExplained(String option, String expected) throws Exception {
        assumeFalse(option.equals("noexec") && System.getProperty("pnx.test.emulator") != null,
                "a user-mode emulator maps the library as data, which noexec does not stop");
        Path mount = Files.createDirectory(tmp.resolve(option));
        List<String> command = new ArrayList<>(privateMount(option, mount));
        // With an empty library path, so that the error is not covered by the library found there.
        command.addAll(ChildJvm.command(List.of(tmpdir(mount), "-Djava.library.path="),
                BundledLibraryScenario.class));
        String out = ChildJvm.run(command).stdoutText();
        assertTrue(out.startsWith("error=pnxprocess "), out);
        assertTrue(out.contains(expected), out);
        assertTrue(out.contains(mount + " (pnxprocess.tmpdir)"), out);
        assertTrue(out.contains("noexec"), out);
        assertTrue(out.contains("-Dpnxprocess.tmpdir"), out);
    }

    @Test
    @EnabledOnOs(OS.LINUX)
    void tmpdirOfAnotherUserIsRefused() throws Exception {
        assumeTrue("root".equals(System.getProperty("user.name")), "only root can give a directory away");
        Path foreign = Files.createDirectory(tmp.resolve("foreign"));
        assertEquals(0, new ProcessBuilder("chown", "65534", foreign.toString()).start().waitFor());
        String out = scenario(tmpdir(foreign)).stdoutText();
        assertTrue(out.contains("into " + foreign + " (pnxprocess.tmpdir): the directory belongs to user "), out);
        assertTrue(out.contains("who could replace the library before it is loaded"), out);
        assertEquals(List.of(), leftovers(foreign));
    }

    @Test
    @EnabledOnOs(value = OS.WINDOWS, disabledReason = "access lists of Windows")
    void baseWhoseAccessListLetsEveryoneAddEntriesIsRefused() throws Exception {
        Path base = Files.createDirectory(tmp.resolve("shared"));
        AclFileAttributeView view = Files.getFileAttributeView(base, AclFileAttributeView.class);
        UserPrincipal everyone = grantEveryone(base, Set.of(), AclEntryPermission.READ_DATA,
                AclEntryPermission.ADD_FILE, AclEntryPermission.ADD_SUBDIRECTORY, AclEntryPermission.DELETE_CHILD);
        assumeTrue(view.getAcl().stream().anyMatch(entry -> entry.principal().equals(everyone)
                && entry.permissions().contains(AclEntryPermission.ADD_FILE)), "the file system kept no such entry");
        String out = scenario(tmpdir(base)).stdoutText();
        assertTrue(out.startsWith("error=pnxprocess could not extract its native library for windows-x86_64 into "
                + base + " (pnxprocess.tmpdir): its access list grants " + everyone.getName() + " "), out);
        assertTrue(out.contains("Use a directory that only you, SYSTEM and Administrators may change"), out);
        assertEquals(List.of(), leftovers(base));
    }

    /**
     * The base's parent as it was made, then with rights for Everyone added
     * to it alone: to add entries (WRITE_DATA, APPEND_DATA), which C:\ gives
     * every signed-in user, and to delete or rename them (DELETE_CHILD),
     * with which Everyone could put a base of their own in this one's place.
     * The base itself is the same in each. Wine keeps a list as a Unix mode,
     * where the right to add comes with the rights to delete (DELETE_CHILD,
     * DELETE), so there the second case is skipped, and the third grants
     * DELETE as well.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "the parent as it was made                | ''                                 | ''",
        "Everyone may add to the parent           | WRITE_DATA APPEND_DATA              | ''",
        "Everyone may delete and rename in it too | WRITE_DATA APPEND_DATA DELETE_CHILD | DELETE_CHILD",
    })
    @EnabledOnOs(value = OS.WINDOWS, disabledReason = "access lists of Windows")
    void directoryOnTheWayToTheBaseIsCheckedOnWindowsToo(String description, String rights, String refused)
            throws Exception {
        Path parent = Files.createDirectory(tmp.resolve("parent"));
        Path base = Files.createDirectory(parent.resolve("base"));
        AclFileAttributeView baseView = Files.getFileAttributeView(base, AclFileAttributeView.class);
        List<AclEntry> baseAcl = baseView == null ? null : baseView.getAcl();
        UserPrincipal everyone = null;
        if (!rights.isEmpty()) {
            List<AclEntryPermission> granted = new ArrayList<>();
            for (String right : rights.split(" ")) {
                granted.add(AclEntryPermission.valueOf(right));
            }
            everyone = grantEveryone(parent, Set.of(), granted.toArray(new AclEntryPermission[0]));
            UserPrincipal kept = everyone;
            List<AclEntry> parentAcl = Files.getFileAttributeView(parent, AclFileAttributeView.class).getAcl();
            assumeTrue(parentAcl.stream().anyMatch(entry -> entry.principal().equals(kept)
                    && entry.permissions().containsAll(granted)), "the file system kept no such entry");
            assumeFalse(refused.isEmpty() && parentAcl.stream().anyMatch(entry -> entry.principal().equals(kept)
                    && entry.permissions().contains(AclEntryPermission.DELETE_CHILD)),
                    "Wine keeps an access list as a Unix mode: whom it lets add entries, it lets delete them too");
            assertEquals(baseAcl, baseView.getAcl(), "the base is as it was");
        }
        String out = scenario(tmpdir(base)).stdoutText();
        if (refused.isEmpty()) {
            assertTrue(out.startsWith("loadedFrom=" + base + File.separator + "pnxprocess-"), description + ": " + out);
        } else {
            assertTrue(out.startsWith("error=pnxprocess could not extract its native library for windows-x86_64 into "
                    + base + " (pnxprocess.tmpdir): the directory " + parent.toRealPath() + ", on the way to it: its"
                    + " access list grants " + everyone.getName() + " [" + refused), out);
            assertTrue(out.contains("], who could then rename or replace this library's directory before it is"
                    + " loaded."), out);
            assertEquals(List.of(), leftovers(base));
        }
    }

    /**
     * Adds an entry to dir's access list that grants Everyone the rights
     * given, with the flags given; skips the test where the file system
     * keeps no access lists.
     */
    private static UserPrincipal grantEveryone(Path dir, Set<AclEntryFlag> flags, AclEntryPermission... rights)
            throws IOException {
        AclFileAttributeView view = Files.getFileAttributeView(dir, AclFileAttributeView.class);
        assumeTrue(view != null, "the file system reports no access lists");
        UserPrincipal everyone = dir.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName("Everyone");
        List<AclEntry> acl = new ArrayList<>(view.getAcl());
        acl.add(0, AclEntry.newBuilder().setType(AclEntryType.ALLOW).setPrincipal(everyone).setPermissions(rights)
                .setFlags(flags).build());
        view.setAcl(acl);
        return everyone;
    }

    /**
     * What the base lets others do to what is made in it does not reach the
     * private directory, and no one else may change the library in it. (Wine
     * gives a new file its own default list, which lets Everyone read it.)
     */
    @Test
    @EnabledOnOs(value = OS.WINDOWS, disabledReason = "access lists of Windows")
    void privateDirectoryInheritsNothingThatTheBaseGrantsOthers() throws Exception {
        Path base = Files.createDirectory(tmp.resolve("readable"));
        UserPrincipal everyone = grantEveryone(base, Set.of(AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT),
                AclEntryPermission.READ_DATA, AclEntryPermission.READ_ATTRIBUTES);
        ChildJvm.Result child = scenario(tmpdir(base));
        Path library = Path.of(lines(child).get(0).substring("loadedFrom=".length()));
        List<AclEntry> dir = Files.getFileAttributeView(library.getParent(), AclFileAttributeView.class).getAcl();
        assertTrue(dir.stream().noneMatch(entry -> entry.principal().equals(everyone)), dir.toString());
        List<AclEntry> file = Files.getFileAttributeView(library, AclFileAttributeView.class).getAcl();
        assertTrue(file.stream().noneMatch(entry -> entry.principal().equals(everyone) && (entry.permissions()
                .contains(AclEntryPermission.WRITE_DATA) || entry.permissions().contains(AclEntryPermission.DELETE))),
                file.toString());
    }

    /**
     * One run's sweep in a base that holds, for each row, an entry named so,
     * holding that, touched that many seconds ago: only what the loader
     * leaves goes, a directory of its name, this user's, holding at most the
     * library file, untouched for longer than LEFTOVER_AGE. Another user's
     * needs root to plant.
     */
    /**
     * In a base where group or others may add entries, the sweep reads 4096
     * of them at most and looks at 512 of the loader's name at most, and its
     * trace says where it stopped; where only the owner may add them it
     * reads them all. Fresh directories of the loader's name are the
     * candidates, which it leaves.
     */
    @ParameterizedTest(name = "mode {0}, {1} other entries, {2} of the loader's name")
    @CsvSource({
        "1777, 4200, 0,   'it read 4096 entries, and looked at 0 of them'",
        "1770, 4200, 0,   'it read 4096 entries, and looked at 0 of them'",
        "1730, 4200, 0,   'it read 4096 entries, and looked at 0 of them'",
        "1777, 0,    600, 'and looked at 512 of them'",
        "0755, 4200, 600, ''",
    })
    @EnabledOnOs(value = OS.LINUX, disabledReason = "POSIX modes")
    void sweepOfACrowdedSharedBaseStopsAtItsBoundsAndSaysSo(String mode, int others, int named, String stopped)
            throws Exception {
        Path base = Files.createDirectory(tmp.resolve("crowded"));
        for (int i = 0; i < others; i++) {
            Files.createFile(base.resolve("entry-" + i));
        }
        for (int i = 0; i < named; i++) {
            Files.createDirectory(base.resolve("pnxprocess-" + (1000000 + i)));
        }
        assertEquals(0, new ProcessBuilder("chmod", mode, base.toString()).start().waitFor());
        ChildJvm.Result traced = scenario(tmpdir(base), "-D" + NativeLibrary.DEBUG_PROPERTY + "=true");
        assertTrue(traced.stdoutText().startsWith("loadedFrom=" + base + "/pnxprocess-"), traced.stdoutText());
        List<String> stops = Arrays.stream(traced.stderr().split("\\R"))
                .filter(line -> line.startsWith("pnxprocess: swept no more of " + base)).collect(Collectors.toList());
        long left = Arrays.stream(traced.stderr().split("\\R")).filter(line -> line.startsWith("pnxprocess: left "))
                .count();
        if (stopped.isEmpty()) {
            assertEquals(List.of(), stops, "a base that only its owner may add to is read whole");
            assertEquals(named, left, traced.stderr());
        } else {
            assertEquals(1, stops.size(), traced.stderr());
            assertTrue(stops.get(0).startsWith("pnxprocess: swept no more of " + base + ", where other users may add"
                    + " entries: it read "), stops.get(0));
            assertTrue(stops.get(0).endsWith(stopped), stops.get(0));
            assertTrue(left <= PrivateDirectory.SHARED_BASE_CANDIDATES, traced.stderr());
        }
    }

    /**
     * btrfs gives each subvolume, its top one too, a device number of its
     * own that /proc/self/mountinfo does not list; such a directory is judged
     * by the mount that holds its path, and a base there loads. The file
     * system is a loop image, mounted in a mount namespace of the child's.
     */
    @Test
    @EnabledOnOs(value = OS.LINUX, disabledReason = "btrfs")
    void baseOnABtrfsSubvolumeLoads() throws Exception {
        assumeTrue(canRun("mkfs.btrfs", "--version") && canRun("btrfs", "--version"), "no btrfs-progs here");
        Path mount = tmp.resolve("mnt");
        List<String> command = new ArrayList<>(inMountNamespace("truncate -s 160M \"$0/img\" && mkfs.btrfs -q -f"
                + " \"$0/img\" >/dev/null && mkdir -p \"$0/mnt\" && mount -o loop \"$0/img\" \"$0/mnt\" && { [ -d"
                + " \"$0/mnt/sub\" ] || btrfs -q subvolume create \"$0/mnt/sub\"; } && chmod 700 \"$0/mnt/sub\" && echo"
                + " \"lines listing its device: $(grep -c \" $(stat -c %Hd:%Ld \"$0/mnt/sub\") \" /proc/self/mountinfo)\" >&2",
                tmp.toString()));
        command.addAll(ChildJvm.command(List.of(tmpdir(mount.resolve("sub")), "-Djava.library.path="),
                BundledLibraryScenario.class));
        ChildJvm.Result child = ChildJvm.run(command);
        String out = child.stdoutText();
        assertTrue(child.stderr().contains("lines listing its device: 0"), "the control: " + child.stderr());
        assertTrue(out.startsWith("loadedFrom=" + mount.resolve("sub") + "/pnxprocess-"), out);
        assertTrue(out.contains("id=1 freed=true"), out);
    }

    /**
     * A directory that changes between its two stats, as one does where a
     * file system is mounted or unmounted while the loader checks, is
     * refused; the mounts are read between the two, and here that read
     * makes the change. The first row changes nothing.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "nothing changes,                    ''",
        "the base's mode changes,            chmod 711 BASE",
        "a parent's mode changes,            chmod 711 PARENT",
        "the base's owner changes,           chown 65534 BASE",
        "another directory takes its place,  mv BASE BASE.old; mkdir -m 700 BASE",
    })
    @EnabledOnOs(value = OS.LINUX, disabledReason = "POSIX stats and mounts")
    void directoryThatChangesWhileItIsCheckedIsRefused(String what, String change) throws Exception {
        assumeTrue(!change.contains("chown") || "root".equals(System.getProperty("user.name")),
                "only root can give a directory away");
        Path parent = Files.createDirectory(tmp.resolve("parent"));
        Path base = Files.createDirectory(parent.resolve("base"));
        assertEquals(0, new ProcessBuilder("chmod", "700", base.toString(), parent.toString()).start().waitFor());
        int uid = PosixTrust.uid();
        PosixTrust.Mounts changing = () -> {
            for (String command : change.isEmpty() ? new String[0] : change.split("; ")) {
                List<String> words = new ArrayList<>();
                for (String word : command.split(" ")) {
                    words.add(word.replace("BASE", base.toString()).replace("PARENT", parent.toString()));
                }
                try {
                    assertEquals(0, new ProcessBuilder(words).inheritIO().start().waitFor(), command);
                } catch (InterruptedException e) {
                    throw new AssertionError(e);
                }
            }
            return PosixTrust.read(PosixTrust.MOUNTS);
        };
        if (change.isEmpty()) {
            PosixTrust.check(base, uid, changing);
            return;
        }
        IOException refused = assertThrows(IOException.class,
                () -> PosixTrust.check(base, uid, changing), what);
        assertTrue(refused.getMessage().startsWith("the directory " + (change.contains("PARENT") ? parent
                + ", on the way to it, " : "") + "changed while the loader checked it: "), refused.getMessage());
    }

    /**
     * The handle on the private directory must hold the directory made: the
     * same file key as its path's, this uid's, and private. Each row shows
     * one of these wrong; the first, none.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "the directory made,                  made,  0,     700, ''",
        "another directory behind the handle, other, 0,     700, the handle holds another directory",
        "another user's,                      made,  65534, 700, it belongs to uid 65534",
        "one that others may read,            made,  0,     755, its mode is 0755",
        "one without its owner's rights,      made,  0,     300, its mode is 0300",
    })
    @EnabledOnOs(value = OS.LINUX, disabledReason = "POSIX owners and modes")
    void handleThatHoldsAnotherDirectoryThanTheOneMadeIsRefused(String what, String held, int owner, String mode,
            String expected) throws Exception {
        assumeTrue(owner == 0 || "root".equals(System.getProperty("user.name")), "only root can give a directory away");
        int uid = PosixTrust.uid();
        Path made = Files.createDirectory(tmp.resolve("made"));
        Path other = Files.createDirectory(tmp.resolve("other"));
        for (Path dir : List.of(made, other)) {
            assertEquals(0, new ProcessBuilder("chmod", mode, dir.toString()).start().waitFor());
            if (owner != 0) {
                assertEquals(0, new ProcessBuilder("chown", String.valueOf(owner), dir.toString()).start().waitFor());
            }
        }
        String verdict = PrivateDirectory.notTheOneMade(Files.readAttributes(made, "unix:uid,mode,fileKey"),
                Files.readAttributes(held.equals("made") ? made : other, BasicFileAttributes.class).fileKey(), uid);
        assertEquals(expected.isEmpty() ? null : expected, verdict, what);
    }

    @Test
    @EnabledOnOs(value = OS.LINUX, disabledReason = "symbolic links need a privilege on Windows")
    void sweepTakesOnlyWhatTheLoaderLeaves() throws Exception {
        long hour = 3600;
        long threshold = 5 * 60; // the five minutes that docs/loader.md promises, not the constant
        boolean root = "root".equals(System.getProperty("user.name"));
        Object[][] rows = {
            // name, what it holds, seconds since it was touched, whether it goes
            {"pnxprocess-1234567890", "nothing", hour, true}, // a run killed before it wrote
            {"pnxprocess-18446744073709551615", "the library", hour, true}, // killed before it loaded
            {"pnxprocess-3234567890", "the library", threshold + 45, true},
            {"pnxprocess-4234567890", "the library", threshold - 45, false}, // may be a run that is starting
            {"pnxprocess-5234567890", "the library", 0L, false},
            {"pnxprocess-notes", "the library and notes", hour, false},
            {"pnxprocess-1.0.0.0", "the library and notes", hour, false}, // a release, unpacked
            {"pnxprocess-", "nothing", hour, false},
            {"pnxprocess-123456789012345678901", "nothing", hour, false}, // no long has 21 digits
            {"pnxprocess-6234567890", "the library and notes", hour, false},
            {"pnxprocess-7234567890", "a directory named as the library", hour, false},
            {"pnxprocess-8234567890", "a link named as the library", hour, false},
            {"pnxprocess-9234567890", "is a link to a directory", hour, false},
            {"pnxprocess-9334567890", "is a file", hour, false},
            {"pnxprocess-9434567890", "the library, another user's", hour, false},
        };
        Path outside = Files.createDirectory(tmp.resolve("outside"));
        Path precious = Files.writeString(outside.resolve("precious"), "keep");
        Path base = Files.createDirectory(tmp.resolve("base"));
        String library = System.mapLibraryName("pnxprocess");
        List<String> stay = new ArrayList<>();
        for (Object[] row : rows) {
            Path entry = base.resolve((String) row[0]);
            String holds = (String) row[1];
            if (holds.equals("is a link to a directory")) {
                Files.createSymbolicLink(entry, outside);
            } else if (holds.equals("is a file")) {
                Files.writeString(entry, "not a directory");
            } else {
                Files.createDirectory(entry);
            }
            if (holds.startsWith("the library")) {
                Files.writeString(entry.resolve(library), "half a library");
            }
            if (holds.endsWith("and notes")) {
                Files.writeString(entry.resolve("notes.txt"), "the user's own");
            }
            if (holds.startsWith("a directory named")) {
                Files.createDirectory(entry.resolve(library));
            }
            if (holds.startsWith("a link named")) {
                Files.createSymbolicLink(entry.resolve(library), precious);
            }
            if (holds.endsWith("another user's")) {
                if (!root) {
                    Files.delete(entry.resolve(library));
                    Files.delete(entry);
                    continue;
                }
                assertEquals(0, new ProcessBuilder("chown", "-R", "65534", entry.toString()).start().waitFor());
            }
            if (!Files.isSymbolicLink(entry)) {
                Files.setLastModifiedTime(entry, FileTime.from(Instant.now().minusSeconds((Long) row[2])));
            }
            if (!(Boolean) row[3]) {
                stay.add((String) row[0]);
            }
        }
        ChildJvm.Result child = scenario(tmpdir(base));
        assertEquals("id=1 freed=true", lines(child).get(3), child.stdoutText());
        Collections.sort(stay);
        assertEquals(stay, leftovers(base));
        assertEquals("keep", Files.readString(precious), "no link is followed");
        assertEquals(List.of("precious"), Arrays.asList(outside.toFile().list()));
    }

    @Test
    @EnabledOnOs(value = OS.WINDOWS, disabledReason = "only Windows keeps a loaded copy")
    void oldCopyThatALiveJvmHasLoadedStays() throws Exception {
        Process live = ChildJvm.start(ChildJvm.command(List.of(tmpdir(tmp)), BundledLibraryScenario.class, "600000"));
        try {
            awaitLoaded(live);
            List<String> before = leftovers(tmp);
            assertEquals(1, before.size(), "the live run keeps its copy");
            ageLeftovers(tmp);
            ChildJvm.Result next = scenario(tmpdir(tmp), "-D" + NativeLibrary.DEBUG_PROPERTY + "=true");
            assertEquals("id=1 freed=true", lines(next).get(3), next.stdoutText());
            assertTrue(leftovers(tmp).containsAll(before), "the live run's copy stays: " + leftovers(tmp));
            assertTrue(next.stderr().contains("its library is in use"), next.stderr());
        } finally {
            live.destroyForcibly();
            live.waitFor(60, TimeUnit.SECONDS);
        }
    }

    /**
     * Each run is killed inside the loader's window: once its trace says the
     * directory is made, after a random few milliseconds, while it extracts
     * or loads. The seed is printed, so that a failure can be replayed.
     */
    @Test
    void runsKilledDuringStartUpLeaveNothingThatTheNextRunKeeps() throws Exception {
        long seed = Long.getLong("pnx.test.seed", System.nanoTime());
        System.out.println("runsKilledDuringStartUp: seed " + seed + " (-Dpnx.test.seed to replay)");
        Random random = new Random(seed);
        for (int run = 0; run < 8; run++) {
            Process process = ChildJvm.start(ChildJvm.command(
                    List.of(tmpdir(tmp), "-D" + NativeLibrary.DEBUG_PROPERTY + "=true"), BundledLibraryScenario.class));
            awaitLine(process, process.getErrorStream(), "pnxprocess: made ");
            Thread.sleep(random.nextInt(20));
            process.destroyForcibly();
            assertTrue(process.waitFor(ChildJvm.seconds(60), TimeUnit.SECONDS), "seed " + seed);
        }
        assertNextRunSweeps();
    }

    @Test
    void runKilledWithItsLibraryLoadedIsSweptByTheNextRun() throws Exception {
        Process process = ChildJvm.start(ChildJvm.command(List.of(tmpdir(tmp)), BundledLibraryScenario.class,
                "600000"));
        awaitLoaded(process);
        process.destroyForcibly();
        assertTrue(process.waitFor(60, TimeUnit.SECONDS));
        assertEquals(KEEPS_LOADED_COPY ? 1 : 0, leftovers(tmp).size(), "a loaded copy stays only on Windows");
        assertNextRunSweeps();
    }

    /** Up to ten at once, two for each core, so that a small machine is not swamped. */
    @Test
    void manyJvmsStartedAtOnceAllWork() throws Exception {
        int count = Math.min(10, Math.max(2, 2 * Runtime.getRuntime().availableProcessors()));
        List<Process> processes = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            processes.add(ChildJvm.start(ChildJvm.command(
                    List.of(tmpdir(tmp)), BundledLibraryScenario.class)));
        }
        for (Process process : processes) {
            String out = new String(ChildJvm.drainWithin(process, process.getInputStream(), 120));
            assertTrue(process.waitFor(ChildJvm.seconds(120), TimeUnit.SECONDS));
            assertEquals(0, process.exitValue());
            assertTrue(out.contains("id=1 freed=true"), out);
        }
        assertNextRunSweeps();
    }

    @Test
    void eachClassLoaderOfTheJarHasARegistryOfItsOwn() throws Exception {
        URL jar = Path.of(System.getProperty("pnx.test.libraryJar")).toUri().toURL();
        long mine = FreeableDirectByteBuffer.bytesAllocated();
        try (URLClassLoader first = new URLClassLoader(new URL[] {jar}, ClassLoader.getPlatformClassLoader());
                URLClassLoader second = new URLClassLoader(new URL[] {jar}, ClassLoader.getPlatformClassLoader())) {
            Class<?> a = first.loadClass(FreeableDirectByteBuffer.class.getName());
            Class<?> b = second.loadClass(FreeableDirectByteBuffer.class.getName());
            assertNotSame(a, b);
            ByteBuffer inA = (ByteBuffer) a.getMethod("nativeAllocateDirect", int.class).invoke(null, 100);
            ByteBuffer inB = (ByteBuffer) b.getMethod("nativeAllocateDirect", int.class).invoke(null, 200);
            assertEquals(1, FreeableDirectByteBuffer.idOf(inA), "ids start again at 1 in each");
            assertEquals(1, FreeableDirectByteBuffer.idOf(inB));
            assertEquals(100L, a.getMethod("bytesAllocated").invoke(null));
            assertEquals(200L, b.getMethod("bytesAllocated").invoke(null));
            assertEquals(mine, FreeableDirectByteBuffer.bytesAllocated());

            assertEquals(true, a.getMethod("free", long.class).invoke(null, 1L));
            assertEquals(0L, a.getMethod("bytesAllocated").invoke(null));
            assertEquals(200L, b.getMethod("bytesAllocated").invoke(null), "a free in one leaves the other alone");
            assertEquals(false, a.getMethod("free", long.class).invoke(null, 1L));
            assertEquals(true, b.getMethod("free", long.class).invoke(null, 1L));
        }
    }

    /**
     * What the run left in tmp: nothing, or on Windows, which cannot delete a
     * loaded DLL, its own copy's directory, kept until a later run sweeps it.
     */
    private void assertOnlyItsOwnCopyLeft(ChildJvm.Result run) throws IOException {
        String own = Path.of(lines(run).get(0).substring("loadedFrom=".length())).getParent().getFileName().toString();
        assertEquals(KEEPS_LOADED_COPY ? List.of(own) : List.of(), leftovers(tmp));
    }

    /** One more run in tmp, some minutes later: it works, and every earlier run's copy is gone after it. */
    private void assertNextRunSweeps() throws Exception {
        ageLeftovers(tmp);
        ChildJvm.Result next = scenario(tmpdir(tmp));
        assertEquals("id=1 freed=true", lines(next).get(3), next.stdoutText());
        assertOnlyItsOwnCopyLeft(next);
    }

    /** Makes every pnxprocess-* entry in dir look untouched for longer than the loader waits before it sweeps. */
    private static void ageLeftovers(Path dir) throws IOException {
        FileTime old = FileTime.from(Instant.now().minusSeconds(60L * PrivateDirectory.LEFTOVER_MINUTES + 60));
        for (String name : leftovers(dir)) {
            Path entry = dir.resolve(name);
            if (!Files.isSymbolicLink(entry)) {
                Files.setLastModifiedTime(entry, old);
            }
        }
    }

    /** Waits until the scenario in process has its library loaded: it then says whether it is alive. */
    private static void awaitLoaded(Process process) throws Exception {
        awaitLine(process, process.getInputStream(), "alive=");
    }

    /**
     * Reads the child's stream until a line starts with prefix, within the
     * (scaled) minute, or kills the child and fails; the rest is left unread.
     */
    private static void awaitLine(Process process, InputStream stream, String prefix) throws Exception {
        BufferedReader lines = new BufferedReader(new InputStreamReader(stream));
        CompletableFuture<Boolean> seen = CompletableFuture.supplyAsync(() -> {
            try {
                for (String line = lines.readLine(); line != null; line = lines.readLine()) {
                    if (line.startsWith(prefix)) {
                        return true;
                    }
                }
                return false;
            } catch (IOException e) {
                return false;
            }
        });
        boolean found;
        try {
            found = seen.get(ChildJvm.seconds(60), TimeUnit.SECONDS);
        } catch (TimeoutException e) {
            found = false;
        }
        if (!found) {
            process.destroyForcibly();
            fail("the child never printed a line starting " + prefix);
        }
    }

    /** The command prefix that runs the rest in a mount namespace of its own, with a tmpfs on dir. */
    private static List<String> privateMount(String options, Path dir) throws Exception {
        return inMountNamespace("mount -t tmpfs -o " + options + " pnxtest \"$0\"", dir.toString());
    }

    /**
     * The command prefix that runs the rest in a mount namespace of its own,
     * once the shell command mounts has run there with its arguments as $0
     * and on, which it shifts away.
     */
    private static boolean canRun(String... command) {
        try {
            return new ProcessBuilder(command).redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.DISCARD)
                    .start().waitFor() == 0;
        } catch (IOException | InterruptedException missing) {
            return false;
        }
    }

    private static List<String> inMountNamespace(String mounts, String... arguments) throws Exception {
        List<String> prefix = new ArrayList<>(List.of("unshare", "-m", "sh", "-c", mounts + " && exec \"$@\""));
        prefix.addAll(List.of(arguments));
        List<String> probe = new ArrayList<>(prefix);
        probe.add("true");
        boolean works;
        try {
            works = new ProcessBuilder(probe).redirectErrorStream(true).start().waitFor() == 0;
        } catch (IOException noUnshare) {
            works = false;
        }
        assumeTrue(works, "a private mount needs unshare and the right to mount");
        return prefix;
    }

    /** Where the library jar holds this platform's native. */
    static String nativeEntry() {
        return NativeLibrary.class.getPackageName().replace('.', '/') + "/natives/" + platform() + "/"
                + System.mapLibraryName("pnxprocess");
    }

    /** This platform's native as the library jar holds it. */
    static byte[] jarNative() throws IOException {
        try (JarFile jar = new JarFile(System.getProperty("pnx.test.libraryJar"));
                InputStream in = jar.getInputStream(jar.getEntry(nativeEntry()))) {
            return in.readAllBytes();
        }
    }

    /**
     * A copy of the library jar at target, with this platform's native
     * replaced by the bytes given, its size and CRC-32 recorded for them, or
     * left out for null.
     */
    static Path jarWithNative(Path target, byte[] library) throws IOException {
        String entry = nativeEntry();
        try (JarFile source = new JarFile(System.getProperty("pnx.test.libraryJar"));
                JarOutputStream out = new JarOutputStream(Files.newOutputStream(target))) {
            for (JarEntry each : Collections.list(source.entries())) {
                if (each.getName().equals(entry) && library == null) {
                    continue;
                }
                out.putNextEntry(new JarEntry(each.getName()));
                if (each.getName().equals(entry)) {
                    out.write(library);
                } else {
                    try (InputStream in = source.getInputStream(each)) {
                        in.transferTo(out);
                    }
                }
                out.closeEntry();
            }
        }
        return target;
    }

    /** Skips a test that needs this build's own library on the suite's library path, where it is not. */
    private static void assumeLibraryOnLibraryPath() {
        assumeTrue(Files.exists(Path.of(System.getProperty("java.library.path"), System.mapLibraryName("pnxprocess"))),
                "the suite's library path holds no library");
    }

    /** The child command with the library jar on its class path replaced by jar. */
    static List<String> withLibraryJar(Path jar, List<String> command) {
        Path libraryJar = Path.of(System.getProperty("pnx.test.libraryJar")).toAbsolutePath();
        List<String> replaced = new ArrayList<>(command);
        int classPath = replaced.indexOf("-cp") + 1;
        replaced.set(classPath, Arrays.stream(replaced.get(classPath).split(File.pathSeparator))
                .map(entry -> Path.of(entry).toAbsolutePath().equals(libraryJar) ? jar.toString() : entry)
                .collect(Collectors.joining(File.pathSeparator)));
        return replaced;
    }

    /** The folder of the native that this JVM needs, the musl one where it runs on musl. */
    static String platform() {
        return Platform.folder(System.getProperty("os.name"), System.getProperty("os.arch"), onMusl());
    }

    /**
     * True where this JVM runs on Linux without glibc, as on Alpine: asked of
     * the process itself, not of the files that the loader looks for, so that
     * a loader that picks the wrong C library fails the tests that name the
     * platform.
     */
    static boolean onMusl() {
        return OS.LINUX.isCurrentOs() && mappedGlibc().isEmpty();
    }

    /** glibc's C library as this process maps it: libc.so.6 from glibc 2.34 on, libc-2.31.so before. */
    private static Optional<Path> mappedGlibc() {
        try {
            return Files.readAllLines(Path.of("/proc/self/maps")).stream()
                    .filter(line -> line.matches(".*/libc(\\.so\\.6|-[0-9.]+\\.so)"))
                    .map(line -> Path.of(line.substring(line.indexOf('/')))).findFirst();
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }
}
