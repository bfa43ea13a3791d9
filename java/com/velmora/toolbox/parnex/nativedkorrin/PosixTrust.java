// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.IOException;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Map;

/**
 * Whether a base directory on POSIX is this user's to extract into: no one
 * but this process's user and root can rename or replace an entry on the way
 * to the library. The base and every directory above it belong to root or
 * this process's effective uid, compared as numbers; none that group or
 * others may write to lacks the sticky bit; none lies on a FUSE file system
 * that another user mounted. The kernel is asked at the moment of the check:
 * every directory is stated, then the mounts are read, then every directory
 * is stated again and must not have changed, so that a mount made or undone
 * while the check runs is seen.
 */
final class PosixTrust {
    private static final String ATTRIBUTES = "unix:uid,gid,mode,dev,ino";
    static final String MOUNTS = "/proc/self/mountinfo";

    private PosixTrust() {}

    /** This process's effective uid, as the kernel records it in /proc/self/status. */
    static int uid() throws IOException {
        String status = read("/proc/self/status");
        int line = status.indexOf("\nUid:");
        // "Uid:", then the real, effective, saved and file system uids, each after a tab.
        return Integer.parseUnsignedInt(status.substring(line + 5, status.indexOf('\n', line + 5)).split("\t")[2]);
    }

    /** What to do where /proc cannot be read. */
    static final String NO_PROC = "Mount /proc (mount -t proc proc /proc), where the loader asks the kernel which C"
            + " library, user and mounts this process has, or set " + LoadFailures.OWN_LIBRARY;

    /** A file of /proc that cannot be read: /proc is not mounted, most likely; NO_PROC says what to do. */
    static final class NoProc extends IOException {
        private static final long serialVersionUID = 1L;

        NoProc(String file, IOException cause) {
            super(file + " cannot be read (" + cause + ")", cause);
        }
    }

    /** A file of /proc, as text. */
    static String read(String file) throws NoProc {
        try {
            return new String(Files.readAllBytes(Path.of(file)), StandardCharsets.ISO_8859_1);
        } catch (IOException e) {
            throw new NoProc(file, e);
        }
    }

    /** Where the mounts are read from: /proc/self/mountinfo, or a test's stand-in. */
    interface Mounts {
        String read() throws IOException;
    }

    /**
     * Checks base, a real path, and every directory above it, for uid, with
     * the mounts that mounts reads, or /proc/self/mountinfo where it is null,
     * between the two stats of each.
     */
    static void check(Path base, int uid, Mounts mounts) throws IOException {
        int depth = base.getNameCount() + 1;
        Map<?, ?>[] seen = new Map<?, ?>[depth];
        Path dir = base;
        for (int i = 0; i < depth; i++, dir = dir.getParent()) {
            seen[i] = Files.readAttributes(dir, ATTRIBUTES, LinkOption.NOFOLLOW_LINKS);
            String unsafe = unsafe(dir, seen[i], uid);
            if (unsafe != null) {
                throw new IOException(which(dir, base) + unsafe);
            }
        }
        boolean byPath = judge(base, seen, mounts != null ? mounts.read() : read(MOUNTS), uid);
        dir = base;
        for (int i = 0; i < depth; i++, dir = dir.getParent()) {
            if (!Files.readAttributes(dir, ATTRIBUTES, LinkOption.NOFOLLOW_LINKS).equals(seen[i])) {
                throw new IOException(which(dir, base) + "changed while the loader checked it: a file system was"
                        + " mounted or unmounted there, or its owner or mode changed. Use a directory that no one"
                        + " else can change");
            }
        }
        if (byPath) { // a device that no mount listed, on btrfs: it must still be so after the second stats
            judge(base, seen, mounts != null ? mounts.read() : read(MOUNTS), uid);
        }
    }

    /** Judges the mount of base and each directory above it; whether one was found by its path alone. */
    private static boolean judge(Path base, Map<?, ?>[] seen, String mountinfo, int uid) throws IOException {
        String[][] mounts = parse(mountinfo);
        boolean byPath = false;
        Path dir = base;
        for (int i = 0; i < seen.length; i++, dir = dir.getParent()) {
            String untrusted = untrustedMount(mounts, (Long) seen[i].get("dev"), dir.toString(), uid);
            if (untrusted != null && !untrusted.isEmpty()) {
                throw new IOException(which(dir, base) + untrusted);
            }
            byPath |= untrusted != null;
        }
        return byPath;
    }

    private static String which(Path dir, Path base) {
        return dir.equals(base) ? "the directory " : "the directory " + dir + ", on the way to it, ";
    }

    /** What lets another user rename or replace an entry of dir, or null. */
    private static String unsafe(Path dir, Map<?, ?> unix, int uid) throws IOException {
        int owner = (Integer) unix.get("uid");
        int mode = (Integer) unix.get("mode") & 07777;
        if (owner != 0 && owner != uid) {
            return "belongs to user " + Files.getOwner(dir, LinkOption.NOFOLLOW_LINKS).getName() + ", who could"
                    + " replace the library before it is loaded";
        } else if ((mode & 0022) == 0 || (mode & 01000) != 0) {
            return null;
        }
        String octal = Integer.toOctalString(mode);
        boolean others = (mode & 0002) != 0;
        return "has mode " + "0000".substring(octal.length()) + octal + ": " + (others ? "other users"
                : "the users of its group " + unix.get("gid")) + " may write to it and it has no sticky bit, so they"
                + " could rename this library's directory away and put their own in its place before it is loaded."
                + (others ? "" : " Who holds a group is the kernel's to say, not /etc/group's, and where the directory"
                + " has an access list, its group bits are the list's mask, which bounds every user that it names.")
                + " Make it writable by its owner only (chmod " + (others ? "go-w " : "g-w ") + dir + "), give it the"
                + " sticky bit (chmod +t " + dir + ") as /tmp has, or use a directory of this user's own";
    }

    /**
     * The lines of mountinfo, each split on its fields, with its mount point
     * (the fifth) unescaped; a line of fewer than ten fields is left out.
     * ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
     */
    static String[][] parse(String mountinfo) {
        Charset names;
        try {
            names = Charset.forName(System.getProperty("sun.jnu.encoding", "UTF-8"));
        } catch (RuntimeException unknown) {
            names = Charset.defaultCharset();
        }
        String[] lines = mountinfo.split("\n");
        String[][] mounts = new String[lines.length][];
        int n = 0;
        for (String line : lines) {
            String[] fields = line.split(" ");
            if (fields.length >= 10) {
                fields[4] = unescape(fields[4], names);
                mounts[n++] = fields;
            }
        }
        return Arrays.copyOf(mounts, n);
    }

    /** MAJOR:MINOR, as mountinfo names a device, of a device number as stat reports it (glibc's encoding). */
    static String device(long dev) {
        return ((dev >>> 32 & 0xfffff000L) | (dev >>> 8 & 0xfffL)) + ":" + ((dev >>> 12 & 0xffffff00L) | (dev & 0xffL));
    }

    /**
     * Why the mount that dir lies on is not trusted; null where it is, and
     * "" where it is as a btrfs mount found by dir's path. Its mount is the
     * line of mounts, as parse gives them, whose device is dev. Where none
     * is, it is the last line whose mount point is the longest that holds
     * dir, and trusted only
     * as btrfs, which gives each subvolume a device that mountinfo does not
     * list: elsewhere such a device is a mount made or undone since the stat,
     * maybe another user's FUSE mount that a new one with its number
     * replaced. A FUSE mount (fuse, fuseblk, fuse.*) is trusted where its
     * user_id= is 0 or uid: its program, which runs as the user who mounted
     * it, reports whatever owners it likes and may serve other bytes than
     * were written. Every other file system is root's choice: mounted by
     * root, or as root's fstab lets users mount it.
     */
    static String untrustedMount(String[][] mounts, long dev, String dir, int uid) {
        String device = device(dev);
        String[] mount = null;
        boolean listed = false;
        int longest = -1;
        for (String[] fields : mounts) {
            if (fields[2].equals(device)) {
                mount = fields;
                listed = true;
                break;
            }
            String point = fields[4];
            boolean holds = dir.equals(point) || dir.startsWith(point.equals("/") ? "/" : point + "/");
            if (holds && point.length() >= longest) {
                mount = fields;
                longest = point.length();
            }
        }
        if (mount == null) {
            return "is on device " + device + ", which " + MOUNTS + " does not list. Use a directory on a file system"
                    + " that root or this user mounted";
        }
        int separator = 6;
        while (separator < mount.length - 3 && !mount[separator].equals("-")) {
            separator++;
        }
        String type = mount[separator + 1];
        if (!listed) {
            return type.equals("btrfs") ? "" : "is on device " + device + ", which " + MOUNTS + " does not list, below "
                    + type + " at " + mount[4] + ", which gives its directories no devices of their own: a"
                    + " file system was mounted or unmounted there while the loader checked it. Use a directory on a"
                    + " file system that root or this user mounted, where no one else can mount";
        } else if (!type.equals("fuse") && !type.equals("fuseblk") && !type.startsWith("fuse.")) {
            return null;
        }
        String mounter = null;
        for (String option : mount[separator + 3].split(",")) {
            mounter = option.startsWith("user_id=") ? option.substring(8) : mounter;
        }
        if (mounter != null && (mounter.equals("0") || mounter.equals(Integer.toUnsignedString(uid)))) {
            return null;
        }
        return "is on " + type + " at " + mount[4] + ", mounted by " + (mounter == null ? "a user that it"
                + " does not name" : "uid " + mounter) + ": the program behind a FUSE file system reports whatever"
                + " owners it likes and may serve other bytes than were written, so that user could replace the"
                + " library before it is loaded. Use a directory on a file system that root or this user mounted";
    }

    /** A field of mountinfo, in bytes read as ISO-8859-1, with its octal escapes undone, decoded as names. */
    private static String unescape(String field, Charset names) {
        byte[] bytes = new byte[field.length()];
        int n = 0;
        for (int i = 0; i < field.length(); i++) {
            boolean escape = field.charAt(i) == '\\' && i + 3 < field.length() && isOctal(field, i + 1)
                    && isOctal(field, i + 2) && isOctal(field, i + 3);
            bytes[n++] = (byte) (escape ? Integer.parseInt(field.substring(i + 1, i + 4), 8) : field.charAt(i));
            i += escape ? 3 : 0;
        }
        return new String(bytes, 0, n, names);
    }

    private static boolean isOctal(String s, int at) {
        return s.charAt(at) >= '0' && s.charAt(at) <= '7';
    }
}
