// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.function.BooleanSupplier;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Another local user attacks the extraction while the victim's JVMs load
 * the library, each case with a control that shows the same attacker
 * succeeding against a loader that acts before it checks. The victim is
 * this suite's user, root; the attacker is user 65534 (nobody), run with
 * setpriv.
 */
@EnabledOnOs(value = OS.LINUX, disabledReason = "POSIX users and modes")
class LoaderAttackTest {
    /** A command as user 65534: the script that follows, with sh -c. */
    static final List<String> AS_ATTACKER =
            List.of("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c");

    /** Renames each directory the victim makes, and puts one with the attacker's library in its place. */
    private static final String SWAP_IN_OWN_LIBRARY = "while :; do for d in \"$0\"/pnxprocess-*; do"
            + " [ -d \"$d\" ] && [ ! -L \"$d\" ] || continue; case $d in *.stolen) continue;; esac;"
            + " mv \"$d\" \"$d.stolen\" 2>/dev/null && mkdir \"$d\" && echo foreign >\"$d/libpnxprocess.so\""
            + " && echo \"$d\" >>\"$1\"; done; done";

    /** Renames each directory the victim makes, and puts a link to the victim's own directory $2 in its place. */
    private static final String SWAP_IN_LINK = "while :; do for d in \"$0\"/pnxprocess-*; do"
            + " [ -d \"$d\" ] && [ ! -L \"$d\" ] || continue; case $d in *.gone) continue;; esac;"
            + " mv \"$d\" \"$d.gone\" 2>/dev/null && ln -s \"$2\" \"$d\" && echo \"$d\" >>\"$1\"; done; done";

    /**
     * Runs the rest of its arguments with the FUSE file system $5 mounted at
     * $6 by $0 (attacker or root) with allow_other, in the private mount
     * namespace that it runs in: there, /etc/fuse.conf is $1, which lets
     * users mount with allow_other, and /dev/fuse is open to all, as Debian
     * makes it, through a copy in the tmpfs $2. The file system passes
     * through to $3 and serves $4 in place of each library written. With $7
     * "below", root mounts a tmpfs at $6/below too.
     */
    private static final String ON_LYING_FS = "mount --bind \"$1\" /etc/fuse.conf && mount -t tmpfs pnxdev \"$2\""
            + " && cp -a /dev/fuse \"$2/fuse\" && chmod 666 \"$2/fuse\" && mount --bind \"$2/fuse\" /dev/fuse || exit 97;"
            + " who=$0 backing=$3 evil=$4 fs=$5 mnt=$6 below=$7; shift 7;"
            + " if [ \"$who\" = root ]; then \"$fs\" \"$backing\" \"$evil\" 0 -f -s -o allow_other \"$mnt\" >&2 &"
            + " else setpriv --reuid=65534 --regid=65534 --clear-groups"
            + " \"$fs\" \"$backing\" \"$evil\" 0 -f -s -o allow_other \"$mnt\" >&2 & fi; daemon=$!;"
            + " i=0; until mountpoint -q \"$mnt\"; do i=$((i+1));"
            + " [ $i -lt 600 ] && kill -0 $daemon 2>/dev/null || exit 98; sleep 0.05; done;"
            + " if [ \"$below\" = below ]; then"
            + " mkdir \"$mnt/below\" && mount -t tmpfs -o mode=755 pnxbelow \"$mnt/below\" || exit 99; fi;"
            + " \"$@\"; status=$?; [ \"$below\" = below ] && umount \"$mnt/below\"; kill $daemon; wait $daemon;"
            + " exit $status";

    /** Points the link $0 at $1 and at $2 in turn, as fast as it can. */
    private static final String RETARGET = "while :; do for t in \"$1\" \"$2\"; do ln -sfn \"$t\" \"$0.new\""
            + " && mv -T \"$0.new\" \"$0\"; done; done";

    @TempDir
    Path tmp;

    private final List<Process> attackers = new ArrayList<>();

    @BeforeEach
    void asRootWithASecondUser() throws Exception {
        assumeRootAndAnAttacker();
        run("chmod", "711", tmp.toString());
    }

    /** Skips a test where this JVM is not root's, or where setpriv cannot start a process as user 65534. */
    static void assumeRootAndAnAttacker() throws InterruptedException {
        assumeTrue("root".equals(System.getProperty("user.name")), "only root can act as another user");
        List<String> probe = new ArrayList<>(AS_ATTACKER);
        probe.add("true");
        boolean canSwitch;
        try {
            canSwitch = new ProcessBuilder(probe).start().waitFor() == 0;
        } catch (IOException noSetpriv) {
            canSwitch = false;
        }
        assumeTrue(canSwitch, "setpriv cannot switch to another user here (util-linux's setpriv)");
    }

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"the attacker owns the base", "the base is the attacker's link, retargeted mid-load",
        "the base is 0777, and a link to the victim's directory is swapped in"})
    void attackFailsAndWouldSucceedWithoutTheCheck(String attack) throws Exception {
        Path log = attackerDirectory("log").resolve("swaps");
        Path precious = Files.createDirectory(tmp.resolve("precious"));
        Files.writeString(precious.resolve("keep"), "the victim's own file");
        Path base;
        Path good = null;
        try {
            switch (attack) {
                case "the attacker owns the base":
                    base = attackerDirectory("base");
                    run("chmod", "1777", base.toString());
                    attack(SWAP_IN_OWN_LIBRARY, base, log);
                    break;
                case "the base is the attacker's link, retargeted mid-load":
                    good = Files.createDirectory(tmp.resolve("good"));
                    Path evil = attackerDirectory("evil");
                    run("chmod", "777", evil.toString());
                    base = attackerDirectory("links").resolve("base");
                    attack(RETARGET, base, good, evil);
                    attack(SWAP_IN_OWN_LIBRARY, evil, log);
                    break;
                default:
                    base = Files.createDirectory(tmp.resolve("open"));
                    run("chmod", "777", base.toString());
                    attack(SWAP_IN_LINK, base, log, precious);
                    break;
            }
            awaitTrue(() -> Files.exists(base, LinkOption.NOFOLLOW_LINKS), "the attacker never made " + base);

            int runs = System.getProperty("pnx.test.emulator") == null ? 10 : 3;
            for (int run = 0; run < runs; run++) {
                String out = ChildJvm.run(List.of("-Dpnxprocess.tmpdir=" + base, "-Djava.library.path="),
                        BundledLibraryScenario.class).stdoutText();
                boolean loadedOwn = good != null && out.startsWith("loadedFrom=" + good + "/pnxprocess-")
                        && out.contains("id=1 freed=true");
                boolean refused = out.startsWith("error=pnxprocess could not extract its native library for ")
                        && (out.contains(": the directory belongs to user ") || out.contains(" has mode 0777: "));
                assertTrue(loadedOwn || refused, "run " + run + ": " + out);
            }
            assertEquals("", readOrEmpty(log), "the attacker swapped a directory of the victim's");
            assertEquals(List.of("keep"), names(precious), "the victim deleted its own files");

            control(attack, base, log, precious);
        } finally {
            stopAttackers();
        }
    }

    /**
     * Kills each attacker's process group, which setsid made: its loop, and
     * the ln, mv or mkdir that the loop may have forked a moment before, and
     * waits until the group is gone, so that none still writes in tmp while
     * it is removed.
     */
    private void stopAttackers() throws Exception {
        for (Process attacker : attackers) {
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(60);
            while (killGroup(attacker.pid()) && System.nanoTime() < deadline) {
                Thread.sleep(10); // a member that the loop forked a moment before
            }
            attacker.waitFor(60, TimeUnit.SECONDS);
        }
    }

    /**
     * Kills every live process of a process group, as /proc tells (no kill
     * command: a Debian root may have none, and dash's cannot name a group);
     * whether there was one.
     */
    private static boolean killGroup(long group) throws IOException {
        boolean any = false;
        try (DirectoryStream<Path> processes = Files.newDirectoryStream(Path.of("/proc"), "[0-9]*")) {
            for (Path process : processes) {
                try {
                    String stat = Files.readString(process.resolve("stat"));
                    // PID (COMMAND) STATE PPID PGRP ...: the command may hold spaces and parentheses.
                    String[] fields = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
                    if (Long.parseLong(fields[2]) == group && !fields[0].equals("Z")) {
                        any = true;
                        ProcessHandle.of(Long.parseLong(process.getFileName().toString()))
                                .ifPresent(ProcessHandle::destroyForcibly);
                    }
                } catch (IOException | RuntimeException gone) {
                    // It ended while it was read.
                }
            }
        }
        return any;
    }

    /**
     * Another user who can write to the base directory tries, all the while
     * the loader runs, to rename this run's directory away and put one with a
     * library of theirs in its place. With the sticky bit, as the loader
     * demands, the rename is refused: every run loads its own copy.
     */
    @Test
    void anotherUserCannotSwapTheLibraryInAStickyBase() throws Exception {
        Path base = Files.createDirectory(tmp.resolve("shared"));
        run("chmod", "1777", base.toString());
        Path log = attackerDirectory("log").resolve("swaps");
        try {
            attack(SWAP_IN_OWN_LIBRARY, base, log);
            for (int run = 0; run < 5; run++) {
                String out = ChildJvm.run(List.of("-Dpnxprocess.tmpdir=" + base), BundledLibraryScenario.class)
                        .stdoutText();
                assertTrue(out.startsWith("loadedFrom=" + base + "/pnxprocess-"), out);
                assertEquals("id=1 freed=true", out.split("\\R")[3], out);
            }
        } finally {
            stopAttackers();
        }
        assertEquals("", readOrEmpty(log), "swapped");
    }

    /**
     * The attacker mounts a FUSE file system of their own, with allow_other,
     * as /etc/fuse.conf's user_allow_other lets any user: it reports root as
     * the owner of everything in it, and serves the attacker's library in
     * place of the one the victim wrote. Every check of owners and modes
     * passes there. The loader refuses a base on it, or below it, and names
     * the mount and who mounted it. The control is the same file system
     * mounted by root, which the loader trusts: there the attacker's code
     * runs in the victim's JVM.
     */
    @Test
    void fileSystemThatAnotherUserMountedIsRefusedAndTheSameMountedByRootRunsItsCode() throws Exception {
        assumeLyingFileSystem();
        Path lyingFs = Path.of(System.getProperty("pnx.test.lyingFs"));
        Path attackerLibrary = Path.of(System.getProperty("pnx.test.attackerLibrary"));
        Path backing = attackerDirectory("backing");
        Path mount = attackerDirectory("mount");
        Path evil = Files.copy(attackerLibrary, attackerDirectory("evil").resolve("libevil.so"));
        run("chown", "65534:65534", evil.toString());
        Path conf = Files.writeString(tmp.resolve("fuse.conf"), "user_allow_other\n");
        Path dev = Files.createDirectory(tmp.resolve("dev"));
        String ran = "the attacker's code ran";
        for (String attack : List.of("attacker", "attacker", "attacker below", "root")) {
            boolean below = attack.endsWith("below");
            Path base = below ? mount.resolve("below") : mount;
            List<String> command = new ArrayList<>(List.of("unshare", "--mount", "--propagation", "private", "--pid",
                    "--fork", "--kill-child", "sh", "-c", ON_LYING_FS, attack.split(" ")[0], conf.toString(),
                    dev.toString(), backing.toString(), evil.toString(), lyingFs.toString(), mount.toString(),
                    below ? "below" : "-"));
            // Without hsperfdata, whose file is named by the pid, which the PID namespace repeats.
            command.addAll(ChildJvm.command(List.of("-XX:-UsePerfData", "-Dpnxprocess.tmpdir=" + base,
                    "-Djava.library.path="), BundledLibraryScenario.class));
            ChildJvm.Result child = ChildJvm.run(command);
            String out = child.stdoutText();
            assertTrue(child.exitCode() < 97, attack + ": the file system was not mounted: " + child.stderr());
            if (attack.equals("root")) {
                assertTrue(out.contains(ran), "control: the file system that root mounted was not trusted: " + out);
                continue;
            }
            assertTrue(out.startsWith("error=pnxprocess could not extract its native library for "
                    + LoaderTest.platform() + " into " + base + " (pnxprocess.tmpdir): the directory "
                    + (below ? mount + ", on the way to it, " : "") + "is on fuse."), attack + ": " + out);
            assertTrue(out.contains(" at " + mount + ", mounted by uid 65534: "), attack + ": " + out);
            assertFalse(out.contains(ran), attack + ": " + out);
            assertFalse(names(backing).stream().anyMatch(name -> name.startsWith("pnxprocess-")),
                    attack + ": the victim made a directory on the attacker's file system");
        }
    }

    /**
     * The same attacker against what a loader that acts before it checks
     * does: make its directory in the base, or resolve the named path again.
     */
    private void control(String attack, Path base, Path log, Path precious) throws Exception {
        if (attack.startsWith("the base is the attacker's link")) {
            Set<Path> seen = new HashSet<>();
            awaitTrue(() -> {
                try {
                    seen.add(base.toRealPath());
                } catch (IOException midSwap) {
                    // Caught between the two renames.
                }
                return seen.size() == 2;
            }, "the link never changed its target");
            return;
        }
        Path made = Files.createDirectory(base.resolve("pnxprocess-control"));
        awaitTrue(() -> readOrEmpty(log).contains(made.toString()), "the attacker never swapped " + made);
        if (attack.contains("link")) {
            // The removal of a directory through its path, as before: it empties the link's target.
            try (DirectoryStream<Path> files = Files.newDirectoryStream(made)) {
                for (Path file : files) {
                    Files.delete(file);
                }
            }
            assertEquals(List.of(), names(precious), "the control's removal did not follow the link");
        }
    }

    /** A directory of the attacker's in tmp. */
    private Path attackerDirectory(String name) throws Exception {
        Path dir = Files.createDirectory(tmp.resolve(name));
        run("chown", "65534:65534", dir.toString());
        return dir;
    }

    private void attack(String script, Path... args) throws IOException {
        List<String> command = new ArrayList<>(List.of("setsid"));
        command.addAll(AS_ATTACKER);
        command.add(script);
        for (Path arg : args) {
            command.add(arg.toString());
        }
        attackers.add(new ProcessBuilder(command).redirectErrorStream(true)
                .redirectOutput(ProcessBuilder.Redirect.DISCARD).start());
    }

    /** Skips where the lying FUSE file system, its attacker's library or FUSE itself is missing. */
    static void assumeLyingFileSystem() {
        Path lyingFs = Path.of(System.getProperty("pnx.test.lyingFs", "none"));
        Path attackerLibrary = Path.of(System.getProperty("pnx.test.attackerLibrary", "none"));
        assumeTrue(Files.isExecutable(lyingFs) && Files.exists(attackerLibrary), "built without libfuse3 (libfuse3-dev)");
        // The file system and its library are this build machine's, which only its own JVM can load.
        assumeTrue("linux-x86_64".equals(LoaderTest.platform()), "the attacker's library is built for linux-x86_64");
        assumeTrue(Files.exists(Path.of("/dev/fuse")) && Files.exists(Path.of("/etc/fuse.conf"))
                && Files.isExecutable(Path.of("/usr/bin/fusermount3")), "no FUSE here (/dev/fuse, the fuse3 package)");
    }

    static void run(String... command) throws Exception {
        assertEquals(0, new ProcessBuilder(command).inheritIO().start().waitFor(), String.join(" ", command));
    }

    static void awaitTrue(BooleanSupplier condition, String failure) throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(ChildJvm.seconds(30));
        while (!condition.getAsBoolean()) {
            assertTrue(System.nanoTime() < deadline, failure);
            Thread.sleep(10);
        }
    }

    static List<String> names(Path dir) throws IOException {
        List<String> names = new ArrayList<>();
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(dir)) {
            entries.forEach(entry -> names.add(entry.getFileName().toString()));
        }
        return names;
    }

    static String readOrEmpty(Path file) {
        try {
            return Files.readString(file);
        } catch (IOException e) {
            return "";
        }
    }
}
