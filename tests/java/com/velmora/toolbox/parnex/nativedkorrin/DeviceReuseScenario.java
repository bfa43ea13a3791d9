// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;

/**
 * Child-JVM program, run in the mount namespace where another user keeps
 * unmounting a lying FUSE file system from the directory args[0] and
 * mounting it again. Mount after mount, at most args[1] of them and for
 * args[2] seconds at most (a machine under load mounts slowly), it notes
 * the device that the mount point has, waits for the mount point to be
 * bare and reads /proc/self/mountinfo, until a read begins and ends with it
 * bare, and then notes the device of the next mount; it stops at the first
 * mount that has the device of the one before, where the read between them
 * listed no line with that device: the interleaving that a check of the
 * mounts between two stats cannot see, for both stats agree. A lazy
 * unmount whose file system lingers, or a mount made before the last one's
 * device is free, gets another device, which is why it may take a few.
 * Prints "mounts=N reused=N unlistedThenReused=N devices=D1,D2,...": the
 * mounts seen, how many had the device of the one before, of those how
 * many after a read that did not list it, and each device as MAJOR:MINOR;
 * then what PosixTrust makes, at the mount point, of the device of that
 * read.
 */
public final class DeviceReuseScenario {
    /** When to stop waiting, as System.nanoTime() tells. */
    private static long deadline;

    private DeviceReuseScenario() {}

    public static void main(String[] args) throws Exception {
        Path mountPoint = Path.of(args[0]);
        int most = Integer.parseInt(args[1]);
        deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(Long.parseLong(args[2]));
        long bare = device(mountPoint.getParent());
        awaitDevice(mountPoint, bare, false);
        long last = device(mountPoint);
        StringBuilder devices = new StringBuilder(PosixTrust.device(last));
        int mounts = 1;
        int reused = 0;
        int unlistedThenReused = 0;
        String judged = "";
        while (mounts < most && unlistedThenReused == 0 && System.nanoTime() < deadline) {
            String mountinfo;
            do {
                awaitDevice(mountPoint, bare, true);
                mountinfo = Files.readString(Path.of(PosixTrust.MOUNTS));
            } while (device(mountPoint) != bare && System.nanoTime() < deadline);
            String device = PosixTrust.device(last);
            boolean listed = mountinfo.lines().map(line -> line.split(" "))
                    .anyMatch(fields -> fields.length > 2 && fields[2].equals(device));
            awaitDevice(mountPoint, bare, false);
            long next = device(mountPoint);
            mounts++;
            devices.append(',').append(PosixTrust.device(next));
            if (next == last) {
                reused++;
                if (!listed) {
                    unlistedThenReused++;
                    judged = String.valueOf(PosixTrust.untrustedMount(PosixTrust.parse(mountinfo), last, mountPoint.toString(), 0));
                }
            }
            last = next;
        }
        System.out.println("mounts=" + mounts + " reused=" + reused + " unlistedThenReused=" + unlistedThenReused
                + " devices=" + devices);
        System.out.println(judged);
    }

    private static void awaitDevice(Path dir, long bare, boolean onBare) {
        MountOrderScenario.awaitDevice(dir, bare, onBare, deadline);
    }

    private static long device(Path dir) {
        return MountOrderScenario.device(dir);
    }
}
