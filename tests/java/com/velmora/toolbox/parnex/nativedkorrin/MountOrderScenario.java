// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.concurrent.locks.LockSupport;

/**
 * Child-JVM program, run in the mount namespace where another user keeps
 * mounting a lying FUSE file system on the directory args[1], which holds the
 * base args[0]: of args[2] tries each way, how many PosixTrust.check
 * trusts. Without the mount check: the mounts as the stats would have them,
 * each directory's device listed as an ordinary file system, with the base
 * stated after a mount came. The loader's way: the mounts read between the
 * stats. Each try waits, without a time limit of its own, for the mount
 * point to be bare and then for a mount on it, so that every try meets the
 * interleaving that the old order of the check lost to by chance. Prints
 * "oldOrder=N loaderOrder=N tries=N" and, for the loader's way, why each
 * try was refused.
 */
public final class MountOrderScenario {
    private MountOrderScenario() {}

    public static void main(String[] args) throws Exception {
        Path base = Path.of(args[0]);
        Path mountPoint = Path.of(args[1]);
        int tries = Integer.parseInt(args[2]);
        long bare = device(mountPoint.getParent());
        int uid = PosixTrust.uid();
        int oldOrder = 0;
        int loaderOrder = 0;
        StringBuilder refusals = new StringBuilder();
        for (int i = 0; i < tries; i++) {
            awaitDevice(mountPoint, bare, true);
            awaitDevice(base, bare, false);
            oldOrder += trusts(base, uid, () -> asTheStatsHaveIt(base), null);
            awaitDevice(mountPoint, bare, true);
            awaitDevice(base, bare, false);
            loaderOrder += trusts(base, uid, null, refusals);
        }
        System.out.println("oldOrder=" + oldOrder + " loaderOrder=" + loaderOrder + " tries=" + tries);
        System.out.print(refusals);
    }

    /** A mountinfo that lists the device of base and of each directory above it as ext4, as their stats say now. */
    private static String asTheStatsHaveIt(Path base) {
        StringBuilder lines = new StringBuilder();
        for (Path dir = base; dir != null; dir = dir.getParent()) {
            long dev = device(dir);
            lines.append("1 1 ").append(PosixTrust.device(dev)).append(" / ").append(dir)
                    .append(" rw - ext4 /dev/none rw\n");
        }
        return lines.toString();
    }

    /** 1 where the check trusts base, else 0, with the reason added to refusals where it is given. */
    private static int trusts(Path base, int uid, PosixTrust.Mounts mounts, StringBuilder refusals) {
        try {
            PosixTrust.check(base, uid, mounts);
            return 1;
        } catch (IOException refused) {
            if (refusals != null) {
                refusals.append("refused: ").append(refused.getMessage()).append('\n');
            }
            return 0;
        }
    }

    private static void awaitDevice(Path dir, long bare, boolean onBare) {
        awaitDevice(dir, bare, onBare, Long.MAX_VALUE);
    }

    /**
     * Waits until dir's device is bare (onBare) or another one, or until
     * System.nanoTime() passes deadline; a directory caught mid-mount is
     * neither. Shared with DeviceReuseScenario.
     */
    static void awaitDevice(Path dir, long bare, boolean onBare, long deadline) {
        for (long device = device(dir); (device == -1 || (device == bare) != onBare) && System.nanoTime() < deadline;
                device = device(dir)) {
            LockSupport.parkNanos(100_000);
        }
    }

    /** dir's device, or -1 while it cannot be stated. */
    static long device(Path dir) {
        try {
            return (Long) Files.getAttribute(dir, "unix:dev", LinkOption.NOFOLLOW_LINKS);
        } catch (IOException midMount) {
            return -1;
        }
    }
}
