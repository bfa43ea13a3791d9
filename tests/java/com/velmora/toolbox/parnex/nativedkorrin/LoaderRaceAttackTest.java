// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static com.velmora.toolbox.parnex.nativedkorrin.LoaderAttackTest.AS_ATTACKER;
import static com.velmora.toolbox.parnex.nativedkorrin.LoaderAttackTest.awaitTrue;
import static com.velmora.toolbox.parnex.nativedkorrin.LoaderAttackTest.names;
import static com.velmora.toolbox.parnex.nativedkorrin.LoaderAttackTest.readOrEmpty;
import static com.velmora.toolbox.parnex.nativedkorrin.LoaderAttackTest.run;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.EnumSource;
import org.opentest4j.TestAbortedException;

/**
 * Attacks on the extraction that race the loader's checks, by another local
 * user (65534, through setpriv) against root's JVMs, each with a control
 * that shows the same attacker winning where the check is not made or is
 * made in the order of old. The victims and the attacker share a private
 * mount namespace, where the test mounts what the attack needs (an
 * /etc/fuse.conf with user_allow_other, an /etc/group of its own); the
 * victims join it with nsenter.
 *
 * <p>The FUSE races run a few victims each in each run of the suite, the
 * stacking attacker {@value #LIGHT_VICTIMS}, and many where
 * pnx.test.raceVictims is set: the hardening run sets 320, which the
 * stacking attacker runs, and the remounting attacker runs 200 of them
 * behind its full padding of mountinfo.
 */
@EnabledOnOs(value = OS.LINUX, disabledReason = "POSIX users, mounts and access lists")
class LoaderRaceAttackTest {
    /** Victims of the FUSE race in a run of the suite, where pnx.test.raceVictims does not say. */
    static final int LIGHT_VICTIMS = 12;

    private static final String LIBRARY = "libpnxprocess.so";
    private static final String RAN = "the attacker's code ran";

    /**
     * The attacker's mount loop, as user 65534: the lying file system $0,
     * passing through to $1 and serving $2 in place of each library written,
     * is mounted on $3 every 10 ms or so, a second one on the first, then
     * both are unmounted; $4 is made once the first is mounted. Each mount
     * reports root as the owner of everything, so that the checks of owners
     * pass on it.
     */
    private static final String STACK_MOUNTS = "fs=$0 backing=$1 evil=$2 mnt=$3 ready=$4; while :; do"
            + " for depth in 1 2; do \"$fs\" \"$backing\" \"$evil\" 0 -o allow_other \"$mnt\" || exit 1;"
            + " : >\"$ready\"; sleep 0.01; done; fusermount3 -u -z \"$mnt\"; fusermount3 -u -z \"$mnt\"; done";

    /**
     * The second attacker's mount loop, as user 65534: first $5 mounts of
     * the lying file system $0, each on a new directory in $6, passing
     * through to $1 and named by a 3,000-byte fsname, so that
     * /proc/self/mountinfo is long and slow to read; then the file system,
     * passing through to $1 and serving $2 in place of each library
     * written, is mounted on $3, and after 10 ms or so unmounted, and
     * mounted again; $4 is made once the first is mounted. The kernel gives
     * each new mount the lowest free anonymous device, the one its last
     * mount had, and libfuse numbers the nodes in the order they are looked
     * up, so the stats of a victim see the same device and inodes on every
     * mount; the slow read of the mounts may fall between an unmount and the
     * next mount, where no line lists that device.
     */
    private static final String REMOUNT = "fs=$0 backing=$1 evil=$2 mnt=$3 ready=$4 padding=$5 pad=$6;"
            + " name=$(printf \"%3000s\" \"\" | tr \" \" x); i=0; while [ \"$i\" -lt \"$padding\" ]; do i=$((i + 1));"
            + " mkdir \"$pad/$i\" && \"$fs\" \"$backing\" \"$evil\" 0 -o \"allow_other,fsname=$name\" \"$pad/$i\""
            + " || exit 1;"
            + " done; while :; do \"$fs\" \"$backing\" \"$evil\" 0 -o allow_other \"$mnt\" || exit 1;"
            + " : >\"$ready\"; sleep 0.01; fusermount3 -u -z \"$mnt\"; done";

    /**
     * In the namespace, as root: /etc/fuse.conf becomes $1, which lets users
     * mount with allow_other, and /dev/fuse is open to all, as Debian makes
     * it, through a copy in the tmpfs $2; then the mount loop given runs as
     * the attacker with $4 and on, its output to $3.
     */
    private static String withFuseMounts(String loop) {
        return "mount --bind \"$1\" /etc/fuse.conf && mount -t tmpfs pnxdev \"$2\" && cp -a /dev/fuse \"$2/fuse\""
                + " && chmod 666 \"$2/fuse\" && mount --bind \"$2/fuse\" /dev/fuse || exit 97; log=$3; shift 3;"
                + " setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + loop + "' \"$@\" >\"$log\" 2>&1 &";
    }

    /**
     * In the namespace, as root: /etc/passwd and /etc/group become $1 and $2;
     * then, as user 65534 with the group options $3 (setpriv's), the exchange
     * racer $4 watches $5, with the library $6 and the log $7, its groups
     * and output going to $8.
     */
    private static final String WITH_EXCHANGE_RACER = "mount --bind \"$1\" /etc/passwd && mount --bind \"$2\""
            + " /etc/group || exit 97; setpriv --reuid=65534 --regid=65534 $3 sh -c 'id -G; exec \"$0\" \"$@\"'"
            + " \"$4\" \"$5\" \"$6\" \"$7\" >\"$8\" 2>&1 &";

    @TempDir
    Path tmp;

    @BeforeEach
    void asRootWithASecondUser() throws Exception {
        LoaderAttackTest.assumeRootAndAnAttacker();
        run("chmod", "711", tmp.toString());
    }

    /**
     * The FUSE attackers: each owns a directory above the base and keeps
     * mounting lying FUSE file systems on it, which report root as the
     * owner of everything, and taking them down; each victim must be
     * refused, and the control shows the interleaving that the attacker
     * waits for.
     */
    enum FuseAttacker {
        /**
         * Stacks two mounts and takes both down. A loader that read the
         * mounts before it stated the directories trusted a device that came
         * after its read. The control, MountOrderScenario, calls the check at
         * the moment that the old order lost, with the mounts as the stats
         * would have them, and with the mounts read between the stats, as
         * the loader does: the first trusts the lying mount, for its owners
         * lie, and the second never does.
         */
        STACKING("stacked mounts, taken down together", STACK_MOUNTS, "FUSE stacking race") {
            @Override
            int victims() {
                return Integer.getInteger("pnx.test.raceVictims", LIGHT_VICTIMS);
            }

            @Override
            void control(Namespace namespace, Path base, Path mountPoint, int victims) throws Exception {
                int tries = Math.max(10, victims / 8);
                String control = namespace.run(List.of(), MountOrderScenario.class, base.toString(),
                        mountPoint.toString(), Integer.toString(tries)).stdoutText();
                System.out.println(label + ", control: " + control.lines().findFirst().orElse(""));
                Matcher counted = Pattern.compile("oldOrder=(\\d+) loaderOrder=(\\d+) tries=" + tries).matcher(control);
                assertTrue(counted.lookingAt(), control);
                assertTrue(Integer.parseInt(counted.group(1)) >= 1, "control: without the mount check, the owners"
                        + " that the lying mount reports never passed: " + control);
                assertEquals(0, Integer.parseInt(counted.group(2)), "the loader's order trusted the attacker's mount: "
                        + control);
            }
        },
        /**
         * Unmounts its mount and mounts it again, which gets the same device
         * and inodes back, behind padding mounts that make mountinfo slow to
         * read. A loader that judged a device that no mount lists by its
         * path, as the file system below, trusted a read of the mounts that
         * fell between an unmount and the next mount, since its stats before
         * and after agreed. The control, DeviceReuseScenario, shows that
         * interleaving: a mount of the mount point gets the device of the
         * one before, and a read of mountinfo at a moment between them, when
         * nothing is mounted there, lists no line with it.
         */
        REMOUNTING("one mount, unmounted and mounted again on its device, behind padded mountinfo", REMOUNT,
                "FUSE remount race") {
            @Override
            int victims() {
                Integer heavy = Integer.getInteger("pnx.test.raceVictims");
                return heavy == null ? 5 : Math.min(heavy, 200);
            }

            @Override
            int padding() {
                return System.getProperty("pnx.test.raceVictims") == null ? 60 : 500;
            }

            /**
             * Before the victims: after some hundred of them, the kernel was
             * seen to give the new mounts other devices for a while, longer
             * than the control watches.
             */
            @Override
            boolean controlFirst() {
                return true;
            }

            @Override
            void control(Namespace namespace, Path base, Path mountPoint, int victims) throws Exception {
                // About a second a mount behind the full padding; the devices that the last namespace's mounts
                // held were seen to take a few mounts to come free.
                int most = 30;
                String control = namespace.run(List.of(), DeviceReuseScenario.class, mountPoint.toString(),
                        Integer.toString(most), "60").stdoutText();
                System.out.println(label + ", control: " + control.strip().replace('\n', ' '));
                Matcher counted = Pattern.compile("mounts=(\\d+) reused=(\\d+) unlistedThenReused=(\\d+)"
                        + " devices=([0-9:,]+)\n").matcher(control);
                assertTrue(counted.lookingAt(), control);
                // The victims' count stands either way; the control shows the interleaving where the machine lets it.
                assumeTrue(Integer.parseInt(counted.group(3)) == 1, "control: in " + counted.group(1) + " mounts"
                        + " within 60 s, none had the device of the one before after a read of mountinfo that did"
                        + " not list it: " + control);
                String[] devices = counted.group(4).split(",");
                assertTrue(control.contains("\nis on device " + devices[devices.length - 1] + ", which"
                        + " /proc/self/mountinfo does not list, below "),
                        "control: the check does not judge the unlisted device so: " + control);
            }
        };

        private final String what;
        private final String loop;
        final String label;

        FuseAttacker(String what, String loop, String label) {
            this.what = what;
            this.loop = loop;
            this.label = label;
        }

        /** How many root victims to run. */
        abstract int victims();

        /** How many padding mounts the attacker makes before its loop. */
        int padding() {
            return 0;
        }

        /** Whether the control runs before the victims, not after them. */
        boolean controlFirst() {
            return false;
        }

        /** Shows, in the attacker's namespace, the interleaving that this attacker races for. */
        abstract void control(Namespace namespace, Path base, Path mountPoint, int victims) throws Exception;

        @Override
        public String toString() {
            return what;
        }
    }

    /**
     * A FUSE attacker of the table owns a directory above the base, and
     * keeps mounting lying FUSE file systems on it and taking them down.
     * This loader reads the mounts between two stats of every directory,
     * refuses a device that no mount lists (off btrfs), so each victim is
     * refused: by the mount check, by the owner of the bare directory,
     * because a directory changed while it was checked, or for a device
     * that no mount lists. Not one runs the attacker's code. Each attacker's
     * control runs in the same namespace.
     */
    @ParameterizedTest(name = "{0}")
    @EnumSource(FuseAttacker.class)
    void fuseMountsStackedDuringTheCheckAreSeen(FuseAttacker attacker) throws Exception {
        LoaderAttackTest.assumeLyingFileSystem();
        Path lyingFs = Path.of(System.getProperty("pnx.test.lyingFs"));
        Path attackerLibrary = Path.of(System.getProperty("pnx.test.attackerLibrary"));
        assumeNamespaces();
        Path mountPoint = attackerDirectory("a");
        Path base = Files.createDirectory(mountPoint.resolve("base"));
        Path backing = attackerDirectory("backing");
        Files.createDirectory(backing.resolve("base"));
        Path attackerDir = attackerDirectory("attacker");
        Path evil = Files.copy(attackerLibrary, attackerDir.resolve("libevil.so"));
        // A copy where the attacker can reach it: the build folder may lie in a directory of root's alone.
        Path ownFs = Files.copy(lyingFs, attackerDir.resolve("lying_fs"), StandardCopyOption.COPY_ATTRIBUTES);
        Path pad = attackerDirectory("pad");
        run("chown", "-R", "65534:65534", mountPoint.toString(), backing.toString(), attackerDir.toString());
        Path conf = Files.writeString(tmp.resolve("fuse.conf"), "user_allow_other\n");
        Path dev = Files.createDirectory(tmp.resolve("dev"));
        Path ready = attackerDir.resolve("mounted");
        Path log = attackerDir.resolve("log");
        int victims = attacker.victims();
        try (Namespace namespace = new Namespace(withFuseMounts(attacker.loop), conf, dev, log, ownFs, backing,
                evil, mountPoint, ready, attacker.padding(), pad)) {
            // The padding mounts come first: a tenth of a second for each ten of them is ample.
            long deadline = System.nanoTime()
                    + TimeUnit.SECONDS.toNanos(ChildJvm.seconds(30 + attacker.padding() / 100));
            while (!Files.exists(ready)) {
                assertTrue(System.nanoTime() < deadline, "the attacker never mounted its file system");
                Thread.sleep(10);
            }
            // A control that the machine did not let show its interleaving skips the row, after the victims.
            TestAbortedException unshown = null;
            if (attacker.controlFirst()) {
                try {
                    attacker.control(namespace, base, mountPoint, victims);
                } catch (TestAbortedException e) {
                    unshown = e;
                }
            }
            Map<String, Integer> outcomes = new TreeMap<>();
            int ran = 0;
            String prefix = "error=pnxprocess could not extract its native library for " + LoaderTest.platform()
                    + " into " + base + " (pnxprocess.tmpdir): the directory ";
            for (int i = 0; i < victims; i++) {
                String out = namespace.victim(base, BundledLibraryScenario.class).stdoutText();
                ran += out.contains(RAN) ? 1 : 0;
                // The base or the mount point, the first that fails.
                String why = !out.startsWith(prefix) ? "" : out.substring(prefix.length())
                        .replaceFirst("^" + Pattern.quote(mountPoint + ", on the way to it, "), "");
                String outcome = out.contains(RAN) ? RAN
                        : why.startsWith("is on fuse.") && why.contains(" at " + mountPoint + ", mounted by uid 65534: ")
                        ? "refused by the mount check"
                        : why.startsWith("changed while the loader checked it") ? "refused: a directory changed"
                        : why.startsWith("is on device ") && why.contains(" does not list, below ")
                        ? "refused: a device that no mount lists"
                        // The owner is named by a second look, which may meet a mount that came after the first.
                        : why.startsWith("belongs to user ") ? "refused: the bare directory's owner"
                        : "other: " + out.strip();
                outcomes.merge(outcome, 1, Integer::sum);
            }
            String counts = "the attacker's code ran in " + ran + " of " + victims + " root victims; " + outcomes;
            System.out.println(attacker.label + ": " + counts);
            assertEquals(0, ran, counts);
            assertTrue(outcomes.keySet().stream().allMatch(outcome -> outcome.startsWith("refused")), counts);

            if (!attacker.controlFirst()) {
                attacker.control(namespace, base, mountPoint, victims);
            } else if (unshown != null) {
                throw unshown;
            }
        }
    }

    /**
     * A base that the attacker may write to without the sticky bit, through
     * a group that their process holds or an access list that names them,
     * which a loader that trusted a group of this user's alone took for
     * private. The racer swaps each pnxprocess-* directory made there for its
     * own, with its library, between the loader's checks and its load. Every
     * victim is refused by the mode check, and the racer swaps nothing. The
     * control makes a directory in that base as such a loader would, and the
     * racer swaps it.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "/etc/group lists the attacker under ' 1001', which the group rule skipped | pnxshadow:x: 1001:nobody  | --init-groups  | 1001 | ",
        "/etc/group lists the attacker under a tab and 1001                         | pnxshadow:x:\t1001:nobody | --init-groups  | 1001 | ",
        "/etc/group lists the attacker under '+1001'                                | pnxshadow:x:+1001:nobody  | --init-groups  | 1001 | ",
        "the attacker's process holds 1001, which /etc/group gives root alone      |                           | --groups=1001  | 1001 | ",
        "a 0755 base whose access list lets the attacker write (mask 0775)          |                           | --clear-groups | 0    | u:65534:rwx",
    })
    void groupOrAccessListWriterCannotSwapTheDirectory(String what, String attackerLine, String groups, int gid,
            String acl) throws Exception {
        Path racer = Path.of(System.getProperty("pnx.test.exchangeRacer", "none"));
        assumeTrue(Files.isExecutable(racer) && System.getProperty("pnx.test.attackerLibrary") != null,
                "built without tests/attack/exchange_racer.c and tests/fuse/attacker_library.c");
        // Without its arguments it prints its usage and exits 2, where it runs at all: a root of another
        // processor or an older glibc cannot run what this build machine built.
        int usage;
        try {
            usage = new ProcessBuilder(racer.toString()).redirectErrorStream(true)
                    .redirectOutput(ProcessBuilder.Redirect.DISCARD).start().waitFor();
        } catch (IOException cannotExecute) {
            usage = -1;
        }
        assumeTrue(usage == 2, "the racer, built for this build machine's C library, does not run here");
        assumeNamespaces();
        if (acl != null) {
            assumeSetfacl();
        }
        Path base = Files.createDirectory(tmp.resolve("base"));
        run("chown", "0:" + gid, base.toString());
        run("chmod", acl == null ? "775" : "755", base.toString());
        if (acl != null) {
            run("setfacl", "-m", acl, base.toString());
        }
        assertEquals(0775, (Integer) Files.getAttribute(base, "unix:mode") & 07777, "the group bits show the mask");
        Path attackerDir = attackerDirectory("attacker");
        Path library = Files.copy(Path.of(System.getProperty("pnx.test.attackerLibrary")),
                attackerDir.resolve("libevil.so"));
        run("chown", "65534:65534", library.toString());
        // A copy where the attacker can reach it: the build folder may lie in a directory of root's alone.
        Path ownRacer = Files.copy(racer, attackerDir.resolve("racer"), StandardCopyOption.COPY_ATTRIBUTES);
        run("chown", "65534:65534", ownRacer.toString());
        Path out = attackerDir.resolve("racer.out");
        Path log = attackerDir.resolve("swaps");
        // The system's users and groups, less any of gid 1001, with root alone in that group, and the attacker's line.
        Path passwd = Files.write(tmp.resolve("passwd"), withoutGid(Path.of("/etc/passwd"), 3));
        List<String> groupLines = withoutGid(Path.of("/etc/group"), 2);
        groupLines.add("pnxvictim:x:1001:root");
        if (attackerLine != null) {
            groupLines.add(attackerLine);
        }
        Path group = Files.write(tmp.resolve("group"), groupLines);
        try (Namespace namespace = new Namespace(WITH_EXCHANGE_RACER, passwd, group, groups, ownRacer, base,
                library, log, out)) {
            awaitTrue(() -> readOrEmpty(out).contains("watching"), "the racer never started");
            List<String> held = List.of(readOrEmpty(out).lines().findFirst().orElse("").split(" "));
            assertEquals(gid == 1001, held.contains("1001"), "the attacker's groups, as the kernel has them: " + held);

            int victims = System.getProperty("pnx.test.emulator") == null ? 10 : 3;
            String refusal = "error=pnxprocess could not extract its native library for " + LoaderTest.platform()
                    + " into " + base + " (pnxprocess.tmpdir): the directory has mode 0775: the users of its group "
                    + gid + " may write to it and it has no sticky bit, ";
            int ran = 0;
            List<String> other = new ArrayList<>();
            for (int i = 0; i < victims; i++) {
                String victim = namespace.victim(base, BundledLibraryScenario.class).stdoutText();
                ran += victim.contains(RAN) ? 1 : 0;
                if (!victim.startsWith(refusal)) {
                    other.add(victim.strip());
                }
            }
            String counts = what + ": the attacker's code ran in " + ran + " of " + victims + " root victims, "
                    + (victims - other.size()) + " refused by the mode check";
            System.out.println(counts);
            assertEquals(0, ran, counts);
            assertEquals(List.of(), other, counts);
            assertEquals("", readOrEmpty(log), "the racer swapped a directory of the victims'");

            // As a loader that trusted the group: its directory, then its sweep's read of the base.
            Path made = Files.createDirectory(base.resolve("pnxprocess-control"));
            try (var list = Files.list(base)) {
                list.count();
            }
            awaitTrue(() -> readOrEmpty(log).contains(made.toString()), "control: the racer never swapped " + made);
            assertEquals(65534, Files.getAttribute(made, "unix:uid", LinkOption.NOFOLLOW_LINKS),
                    "control: the directory in the loader's place is not the attacker's");
            assertEquals(List.of(LIBRARY), names(made), "control: the attacker's directory has no library");
        }
    }

    /**
     * A base of root's, mode 0700, in a directory that is 0755 but whose
     * access list lets the attacker write: the attacker could rename the
     * base away and put their own in its place. The loader refuses it for
     * the parent's group bits, the list's mask; the control is that rename.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "the attacker, by uid   | u:65534:rwx",
        "the attacker's group   | g:65534:rwx",
    })
    void baseInADirectoryWhoseAccessListLetsTheAttackerWriteIsRefused(String whom, String acl) throws Exception {
        assumeSetfacl();
        Path parent = Files.createDirectory(tmp.resolve("parent"));
        Path base = Files.createDirectory(parent.resolve("base"));
        run("chmod", "755", parent.toString());
        run("chmod", "700", base.toString());
        run("setfacl", "-m", acl, parent.toString());
        int victims = System.getProperty("pnx.test.emulator") == null ? 5 : 2;
        String refusal = "error=pnxprocess could not extract its native library for " + LoaderTest.platform()
                + " into " + base + " (pnxprocess.tmpdir): the directory " + parent + ", on the way to it, has mode"
                + " 0775: the users of its group 0 may write to it";
        List<String> other = new ArrayList<>();
        for (int i = 0; i < victims; i++) {
            String out = ChildJvm.run(victimCommand(List.of("-Dpnxprocess.tmpdir=" + base, "-Djava.library.path="),
                    BundledLibraryScenario.class)).stdoutText();
            if (!out.startsWith(refusal)) {
                other.add(out.strip());
            }
        }
        System.out.println(whom + ": " + (victims - other.size()) + " of " + victims + " root victims refused");
        assertEquals(List.of(), other, "victims not refused for the parent's mode");
        assertEquals(List.of(), names(base), "a victim made something in the base");

        List<String> swap = new ArrayList<>(AS_ATTACKER);
        swap.add("mv \"$0\" \"$0.gone\" && mkdir \"$0\"");
        swap.add(base.toString());
        assertEquals(0, new ProcessBuilder(swap).inheritIO().start().waitFor(), "control: the attacker could not"
                + " rename the base away");
        assertEquals(65534, Files.getAttribute(base, "unix:uid", LinkOption.NOFOLLOW_LINKS),
                "control: the base is not the attacker's");
    }

    /**
     * A private mount and PID namespace that the script given sets up, as
     * root, with the paths given as $1 and on; it lasts until closed, and
     * every process in it, the attacker's among them, ends with it.
     */
    private static final class Namespace implements AutoCloseable {
        private final Process holder;

        Namespace(String script, Object... args) throws IOException {
            List<String> command = new ArrayList<>(List.of("unshare", "--mount", "--propagation", "private",
                    "--pid", "--fork", "--kill-child", "sh", "-c", script + " exec cat >/dev/null", "namespace"));
            for (Object arg : args) {
                command.add(arg.toString());
            }
            holder = new ProcessBuilder(command).redirectErrorStream(true)
                    .redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        }

        /** A root victim JVM in the namespace, extracting into base with an empty library path. */
        ChildJvm.Result victim(Path base, Class<?> main) throws Exception {
            return run(victimCommand(List.of("-Dpnxprocess.tmpdir=" + base, "-Djava.library.path="), main));
        }

        /** main in a JVM in the namespace, on this JVM's class path. */
        ChildJvm.Result run(List<String> jvmArgs, Class<?> main, String... args) throws Exception {
            return run(ChildJvm.command(jvmArgs, main, args));
        }

        /** A command in the namespace: unshare itself is in it. */
        private ChildJvm.Result run(List<String> command) throws Exception {
            assertTrue(holder.isAlive(), "the namespace's setup failed: exit code " + (holder.isAlive() ? ""
                    : holder.exitValue()));
            List<String> entered = new ArrayList<>(List.of("nsenter", "--target", Long.toString(holder.pid()),
                    "--mount", "--"));
            entered.addAll(command);
            return ChildJvm.run(entered);
        }

        /** Ends the holder's cat, so the namespace's first process, and with it every other, ends. */
        @Override
        public void close() throws Exception {
            try (OutputStream in = holder.getOutputStream()) {
                // Closed.
            }
            if (!holder.waitFor(ChildJvm.seconds(60), TimeUnit.SECONDS)) {
                holder.destroyForcibly();
                holder.waitFor(60, TimeUnit.SECONDS);
            }
        }
    }

    /**
     * A victim's command: main in a child JVM, on the class path that
     * pnx.test.victimClassPath names where it is set (to count what another
     * build's jar lets the attacker do), else on this JVM's.
     */
    static List<String> victimCommand(List<String> jvmArgs, Class<?> main) {
        List<String> command = ChildJvm.command(jvmArgs, main);
        String classPath = System.getProperty("pnx.test.victimClassPath");
        if (classPath != null) {
            command.set(command.indexOf("-cp") + 1, classPath);
        }
        return command;
    }

    private static void assumeNamespaces() throws Exception {
        boolean can;
        try {
            can = new ProcessBuilder("unshare", "--mount", "--pid", "--fork", "nsenter", "--version")
                    .redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.DISCARD).start().waitFor() == 0;
        } catch (IOException missing) {
            can = false;
        }
        assumeTrue(can, "unshare cannot make a mount and PID namespace here, or nsenter is missing (util-linux)");
    }

    private void assumeSetfacl() throws Exception {
        Path probe = Files.createDirectory(tmp.resolve("acl-probe"));
        boolean can;
        try {
            can = new ProcessBuilder("setfacl", "-m", "u:65534:rwx", probe.toString()).redirectErrorStream(true)
                    .redirectOutput(ProcessBuilder.Redirect.DISCARD).start().waitFor() == 0;
        } catch (IOException missing) {
            can = false;
        }
        Files.delete(probe);
        assumeTrue(can, "setfacl is missing (the acl package), or " + tmp + " takes no access lists");
    }

    /** The lines of a passwd or group file but those whose field at index is 1001. */
    private static List<String> withoutGid(Path file, int index) throws IOException {
        return Files.readAllLines(file).stream().filter(line -> {
            String[] fields = line.split(":", -1);
            return fields.length <= index || !fields[index].trim().equals("1001");
        }).collect(Collectors.toCollection(ArrayList::new));
    }

    /** A directory of the attacker's in tmp. */
    private Path attackerDirectory(String name) throws Exception {
        Path dir = Files.createDirectory(tmp.resolve(name));
        run("chown", "65534:65534", dir.toString());
        return dir;
    }
}
