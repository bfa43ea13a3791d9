// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.SeekableByteChannel;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.SecureDirectoryStream;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.BasicFileAttributeView;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.EnumSet;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.Set;

/**
 * A class loader's private directory for the extracted library, a prefix and
 * digits under a base that is checked before anything is made in it, and the
 * sweep of what runs that are gone left there. The base is resolved to its
 * real path once, and only that path is used after. It is trusted when no one
 * but this process's user and those trusted like root can rename or replace
 * an entry on the way to the library: on POSIX, the base and every directory
 * above it belong to root or this process's effective uid, compared as
 * numbers, and any that group or others may write to has the sticky bit,
 * but for a group that is this user's alone; none lies on a FUSE file system
 * that another user mounted. On Windows, see {@link Windows}. The private
 * directory is written and emptied through a handle on it where the JDK has
 * one, and no deletion follows a link. The sweep takes only what the loader
 * makes: a directory of this uid, of the loader's name, holding at most the
 * library file.
 */
final class ExtractionDirectory {
    /** A run touches its directory only while it extracts, so one untouched this long is no starting run's. */
    static final int LEFTOVER_MINUTES = 5;
    /**
     * How many entries the sweep reads in a base where other users may add
     * them, and how many of those of the loader's name it looks at: so many
     * that a base of normal use is read whole, and so few that what another
     * user plants costs a load some milliseconds at most.
     */
    static final int SHARED_BASE_ENTRIES = 4096;
    static final int SHARED_BASE_CANDIDATES = 512;

    private static final boolean POSIX = FileSystems.getDefault().supportedFileAttributeViews().contains("unix");
    private static final Set<PosixFilePermission> PRIVATE = EnumSet.of(PosixFilePermission.OWNER_READ,
            PosixFilePermission.OWNER_WRITE, PosixFilePermission.OWNER_EXECUTE);
    private static final FileAttribute<?>[] OWNER_ONLY = POSIX
            ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(PRIVATE)} : new FileAttribute<?>[0];

    private final Path path;
    /** The library's file name, which goes first when a directory is removed. */
    private final String library;
    /** Handles on the base and on this directory, where the JDK has them; else null. */
    private final SecureDirectoryStream<Path> baseHandle;
    private final SecureDirectoryStream<Path> handle;

    private ExtractionDirectory(Path path, String library, SecureDirectoryStream<Path> baseHandle,
            SecureDirectoryStream<Path> handle) {
        this.path = path;
        this.library = library;
        this.baseHandle = baseHandle;
        this.handle = handle;
    }

    Path path() {
        return path;
    }

    /**
     * Checks base, makes a new private directory in it named prefix and
     * digits, for the file library, and sweeps the leftovers of that name;
     * each step goes to trace.
     */
    @SuppressWarnings("unchecked") // a directory stream of the default file system streams its paths
    static ExtractionDirectory create(Path configured, String prefix, String library, List<String> trace)
            throws IOException {
        Path base = configured.toRealPath();
        if (!Files.isDirectory(base)) {
            throw new NotDirectoryException(configured.toString());
        }
        int uid = POSIX ? checkPosix(base) : -1;
        UserPrincipal me = POSIX ? null : Windows.user(base);
        Set<UserPrincipal> trusted = POSIX ? null : Windows.check(base, me);
        Path dir = null;
        for (Random random = new Random(); dir == null; ) {
            try {
                dir = Files.createDirectory(base.resolve(prefix + Long.toUnsignedString(random.nextLong())), OWNER_ONLY);
            } catch (FileAlreadyExistsException taken) {
                // Another name.
            }
        }
        ExtractionDirectory made = new ExtractionDirectory(dir, library, null, null);
        try {
            DirectoryStream<Path> opened;
            try {
                opened = Files.newDirectoryStream(base);
            } catch (AccessDeniedException e) {
                throw new IOException("this user may write to it but not read it (" + e + "), and the loader must"
                        + " read it to work in it through a handle", e);
            }
            if (opened instanceof SecureDirectoryStream) {
                SecureDirectoryStream<Path> baseHandle = (SecureDirectoryStream<Path>) opened;
                made = new ExtractionDirectory(dir, library, baseHandle, null); // closes the base's handle on failure
                made = new ExtractionDirectory(dir, library, baseHandle,
                        baseHandle.newDirectoryStream(dir.getFileName(), LinkOption.NOFOLLOW_LINKS));
                PosixFileAttributeView view = made.handle.getFileAttributeView(PosixFileAttributeView.class);
                PosixFileAttributes held = view.readAttributes();
                Map<String, Object> named = Files.readAttributes(dir, "unix:uid,fileKey", LinkOption.NOFOLLOW_LINKS);
                if (!named.get("uid").equals(uid) || !held.fileKey().equals(named.get("fileKey"))
                        || !PRIVATE.containsAll(held.permissions())) {
                    throw new IOException(dir + " is not the private directory that this run made");
                }
                if (!held.permissions().equals(PRIVATE)) {
                    view.setPermissions(PRIVATE); // a umask such as 0177 took rights that the owner needs
                }
            } else {
                opened.close();
                Windows.makePrivate(dir, me, trusted);
            }
        } catch (IOException | RuntimeException e) {
            made.remove();
            throw e;
        }
        trace.add("made " + dir);
        made.sweep(prefix, uid, trace);
        return made;
    }

    /** This process's effective uid, from the kernel's record, once base and the directories above it trust it. */
    private static int checkPosix(Path base) throws IOException {
        String status;
        try {
            status = new String(Files.readAllBytes(Path.of("/proc/self/status")), StandardCharsets.ISO_8859_1);
        } catch (IOException e) {
            throw new IOException("this process's uid cannot be read from /proc/self/status (" + e + ")", e);
        }
        int line = status.indexOf("\nUid:") + 5;
        int uid = (int) number(status.substring(line, status.indexOf('\n', line)).trim().split("\t")[1]);
        String fuseMounts = fuseMounts();
        for (Path dir = base; dir != null; dir = dir.getParent()) {
            Map<String, Object> unix = Files.readAttributes(dir, "unix:uid,gid,mode,dev", LinkOption.NOFOLLOW_LINKS);
            String which = dir.equals(base) ? "the directory" : "the directory " + dir + ", on the way to it,";
            String mount = fuseMounts == null ? null : untrustedMount(fuseMounts, (Long) unix.get("dev"), uid);
            int owner = (Integer) unix.get("uid");
            int mode = (Integer) unix.get("mode") & 07777;
            if (mount != null) {
                throw new IOException(which + " is on " + mount + ": the program behind a FUSE file system reports"
                        + " whatever owners it likes and may serve other bytes than were written, so that user could"
                        + " replace the library before it is loaded. Use a directory on a file system that root or"
                        + " this user mounted");
            } else if (owner != 0 && owner != uid) {
                throw new IOException(which + " belongs to user " + Files.getOwner(dir, LinkOption.NOFOLLOW_LINKS)
                        .getName() + ", who could replace the library before it is loaded");
            } else if ((mode & 0022) != 0 && (mode & 01000) == 0 && ((mode & 0002) != 0
                    || !groupOfOnly(uid, (Integer) unix.get("gid"), Path.of("/etc/passwd"), Path.of("/etc/group")))) {
                String octal = Integer.toOctalString(mode);
                throw new IOException(which + " has mode " + "0000".substring(octal.length()) + octal + ": "
                        + ((mode & 0002) != 0 ? "other users" : "users of its group " + unix.get("gid") + " other"
                        + " than this one") + " may write to it and it has no sticky bit, so they could rename this"
                        + " library's directory away and put their own in its place before it is loaded."
                        + " Give it the sticky bit (chmod +t), as /tmp has, or make it writable by its owner only");
            }
        }
        return uid;
    }

    /** The lines of /proc/self/mountinfo where one is of a FUSE file system; else, or without it, null. */
    private static String fuseMounts() {
        try {
            String mounts = new String(Files.readAllBytes(Path.of("/proc/self/mountinfo")), StandardCharsets.ISO_8859_1);
            return mounts.contains(" - fuse") ? mounts : null;
        } catch (IOException noMountInfo) {
            return null;
        }
    }

    /**
     * The FUSE mount (fuse, fuseblk, fuse.*) in mountinfo whose device is
     * dev, named as "TYPE at MOUNT POINT, mounted by uid N", where neither
     * root nor uid mounted it; else null. Its program, which runs as the user
     * who mounted it (user_id=), reports whatever owners it likes, and may
     * serve other bytes than were written. Every other file system is root's
     * choice: mounted by root, or as root's fstab lets users mount it.
     */
    static String untrustedMount(String mountinfo, long dev, int uid) {
        // glibc's encoding of a device number, as stat reports it.
        long major = (dev >>> 32 & 0xfffff000L) | (dev >>> 8 & 0xfffL);
        long minor = (dev >>> 12 & 0xffffff00L) | (dev & 0xffL);
        String device = major + ":" + minor;
        for (int start = 0, end; start < mountinfo.length(); start = end + 1) {
            end = mountinfo.indexOf('\n', start);
            end = end < 0 ? mountinfo.length() : end;
            // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS, each
            // field with its spaces escaped.
            int id = mountinfo.indexOf(' ', start);
            int parent = id < 0 ? -1 : mountinfo.indexOf(' ', id + 1);
            int devEnd = parent < 0 ? -1 : mountinfo.indexOf(' ', parent + 1);
            if (devEnd < 0 || devEnd > end || !mountinfo.regionMatches(parent + 1, device, 0, device.length())
                    || devEnd - parent - 1 != device.length()) {
                continue;
            }
            int root = mountinfo.indexOf(' ', devEnd + 1);
            int point = mountinfo.indexOf(' ', root + 1);
            int separator = mountinfo.indexOf(" - ", point);
            int type = separator + 3;
            int typeEnd = mountinfo.indexOf(' ', type);
            int source = typeEnd < 0 ? -1 : mountinfo.indexOf(' ', typeEnd + 1);
            if (root < 0 || point < 0 || separator < 0 || source < 0 || source > end) {
                continue;
            }
            String fsType = mountinfo.substring(type, typeEnd);
            if (!fsType.equals("fuse") && !fsType.equals("fuseblk") && !fsType.startsWith("fuse.")) {
                continue;
            }
            String options = "," + mountinfo.substring(source + 1, end) + ",";
            int userId = options.indexOf(",user_id=") + 9;
            long mounter = userId < 9 ? -1 : number(options.substring(userId, options.indexOf(',', userId)));
            if (mounter != 0 && mounter != Integer.toUnsignedLong(uid)) {
                return fsType + " at " + unescape(mountinfo.substring(root + 1, point)) + ", mounted by "
                        + (mounter < 0 ? "a user that it does not name" : "uid " + mounter);
            }
        }
        return null;
    }

    /** A mount point as mountinfo writes it, in bytes read as ISO-8859-1, with its octal escapes undone. */
    private static String unescape(String field) {
        byte[] bytes = new byte[field.length()];
        int n = 0;
        for (int i = 0; i < field.length(); i++) {
            char c = field.charAt(i);
            boolean escape = c == '\\' && i + 3 < field.length() && isOctal(field, i + 1) && isOctal(field, i + 2)
                    && isOctal(field, i + 3);
            bytes[n++] = (byte) (escape ? Integer.parseInt(field.substring(i + 1, i + 4), 8) : c);
            i += escape ? 3 : 0;
        }
        Charset names;
        try {
            names = Charset.forName(System.getProperty("sun.jnu.encoding", "UTF-8"));
        } catch (RuntimeException unknown) {
            names = Charset.defaultCharset();
        }
        return new String(bytes, 0, n, names);
    }

    private static boolean isOctal(String s, int at) {
        return s.charAt(at) >= '0' && s.charAt(at) <= '7';
    }

    /**
     * True when the group gid has members, as passwd and group name them, and
     * all are uid: the user's own private group, as umask 002 systems give
     * each user. Such a directory that its group may write to is as safe as
     * one that only its owner may, as OpenSSH decides it where Debian builds
     * it. False for a group that the group file does not list, and for a
     * line of NIS's compat form ("+" or "-"), which stands for users that
     * these files do not name. Read only for a directory that its group may
     * write to, without the sticky bit, which is refused otherwise.
     */
    static boolean groupOfOnly(int uid, int gid, Path passwd, Path group) {
        long me = Integer.toUnsignedLong(uid);
        long id = Integer.toUnsignedLong(gid);
        try {
            String myName = null;
            int members = 0;
            for (String line : Files.readAllLines(passwd, StandardCharsets.ISO_8859_1)) {
                if (line.startsWith("+") || line.startsWith("-")) {
                    return false;
                }
                long lineUid = number(field(line, 2));
                myName = lineUid == me && myName == null ? field(line, 0) : myName;
                if (number(field(line, 3)) == id) {
                    members++;
                    if (lineUid != me) {
                        return false;
                    }
                }
            }
            boolean listed = false;
            for (String line : Files.readAllLines(group, StandardCharsets.ISO_8859_1)) {
                if (line.startsWith("+") || line.startsWith("-")) {
                    return false;
                }
                if (number(field(line, 2)) != id) {
                    continue;
                }
                listed = true;
                String names = field(line, 3);
                for (int start = 0, end; start < names.length(); start = end + 1) {
                    end = names.indexOf(',', start);
                    end = end < 0 ? names.length() : end;
                    if (end > start) {
                        members++;
                        if (!names.substring(start, end).equals(myName)) {
                            return false;
                        }
                    }
                }
            }
            return uid != -1 && listed && members > 0;
        } catch (IOException | RuntimeException unreadable) {
            return false;
        }
    }

    /** The field at index of a line of colon-separated fields, or "" where the line has fewer. */
    private static String field(String line, int index) {
        int start = 0;
        for (int i = 0; i < index; i++) {
            int colon = line.indexOf(':', start);
            if (colon < 0) {
                return "";
            }
            start = colon + 1;
        }
        int end = line.indexOf(':', start);
        return line.substring(start, end < 0 ? line.length() : end);
    }

    /** A decimal number that a uid or gid can be, or -1 for anything else. */
    private static long number(String digits) {
        long value = digits.isEmpty() || digits.length() > 10 ? -1 : 0;
        for (int i = 0; i < digits.length() && value >= 0; i++) {
            char c = digits.charAt(i);
            value = c >= '0' && c <= '9' ? value * 10 + c - '0' : -1;
        }
        return value;
    }

    /**
     * Copies in into the library's new file, through the handle where there
     * is one, 8 KiB at a time; stops after limit + 1 bytes where limit is not
     * negative, and returns the bytes read.
     */
    long write(InputStream in, long limit) throws IOException {
        Set<OpenOption> options = Set.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE,
                LinkOption.NOFOLLOW_LINKS);
        byte[] buffer = new byte[8192];
        long count = 0;
        try (SeekableByteChannel out = handle != null ? handle.newByteChannel(Path.of(library), options, OWNER_ONLY)
                : Files.newByteChannel(path.resolve(library), options, OWNER_ONLY)) {
            for (int n; (limit < 0 || count <= limit) && (n = in.read(buffer)) > 0; count += n) {
                for (ByteBuffer bytes = ByteBuffer.wrap(buffer, 0, n); bytes.hasRemaining(); ) {
                    out.write(bytes);
                }
            }
        }
        PosixFileAttributeView view = handle == null ? null : handle.getFileAttributeView(Path.of(library),
                PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS);
        if (view != null && !view.readAttributes().permissions().equals(PRIVATE)) {
            view.setPermissions(PRIVATE); // as the directory's
        }
        return count;
    }

    /** After the load: removes copy and directory where the OS lets a loaded library go, else keeps both. */
    void loaded(List<String> trace) {
        try {
            if (handle != null) {
                handle.deleteFile(Path.of(library));
            } else {
                Files.delete(path.resolve(library));
            }
            remove();
            trace.add("removed " + path + " (the loaded copy stays mapped)");
        } catch (IOException inUse) {
            trace.add("kept " + path + ": the OS does not let a loaded library be deleted");
        }
    }

    /** Deletes the directory and what is in it; best effort, as a later run removes what is left. */
    void remove() {
        try (handle; baseHandle) {
            delete(path);
        } catch (IOException | RuntimeException bestEffort) {
            // A later run removes what is left.
        }
    }

    /**
     * Removes every directory in the base but this one that the loader left:
     * of its name ({@link #isLoaderName}), a real directory, of this uid
     * where the OS tells (POSIX), untouched for LEFTOVER_MINUTES, holding at
     * most the library file. Entries of any other name cost no system call.
     * Where other users may add entries, it reads SHARED_BASE_ENTRIES of them
     * at most, and looks at SHARED_BASE_CANDIDATES, so that what they plant
     * cannot make a load slow.
     */
    private void sweep(String prefix, int uid, List<String> trace) {
        long now = System.currentTimeMillis();
        // The base's handle stays open for the removals after this.
        try (DirectoryStream<Path> opened = baseHandle != null ? null : Files.newDirectoryStream(path.getParent())) {
            boolean shared = POSIX && ((Integer) Files.getAttribute(path.getParent(), "unix:mode",
                    LinkOption.NOFOLLOW_LINKS) & 0022) != 0;
            int read = 0;
            int candidates = 0;
            for (Path dir : opened != null ? opened : baseHandle) {
                if (shared && (++read > SHARED_BASE_ENTRIES || candidates == SHARED_BASE_CANDIDATES)) {
                    trace.add("swept no more of " + path.getParent() + ", where other users may add entries: it read "
                            + (read - 1) + " entries, and looked at " + candidates + " of them");
                    break;
                } else if (!isLoaderName(dir.getFileName().toString(), prefix) || dir.getFileName().equals(
                        path.getFileName())) {
                    continue;
                }
                candidates++;
                try {
                    Map<String, Object> attributes = Files.readAttributes(dir,
                            POSIX ? "unix:uid,isDirectory,lastModifiedTime" : "isDirectory,lastModifiedTime",
                            LinkOption.NOFOLLOW_LINKS);
                    long seconds = (now - ((FileTime) attributes.get("lastModifiedTime")).toMillis()) / 1000;
                    if (!(Boolean) attributes.get("isDirectory") || POSIX && !attributes.get("uid").equals(uid)) {
                        continue;
                    } else if (seconds < LEFTOVER_MINUTES * 60) {
                        trace.add("left " + dir + ": touched " + seconds + " s ago, it may belong to a run that is"
                                + " starting");
                    } else if (!holdsAtMostTheLibrary(dir)) {
                        trace.add("left " + dir + ": it holds more than " + library + ", so this loader did not make"
                                + " it");
                    } else {
                        delete(dir);
                        trace.add("swept " + dir + ", untouched for " + seconds / 60 + " minutes");
                    }
                } catch (IOException | RuntimeException leaveIt) {
                    trace.add("left " + dir + ": " + leaveIt.getMessage());
                }
            }
        } catch (IOException | RuntimeException leaveAll) {
            trace.add("swept nothing in " + path.getParent() + ": " + leaveAll);
        }
    }

    /**
     * True for a name that this loader gives its directories: the prefix and
     * the decimal digits of an unsigned long. A release unpacked as
     * pnxprocess-1.0.0.0, or a directory pnxprocess-notes, is not one.
     */
    private static boolean isLoaderName(String name, String prefix) {
        int digits = name.length() - prefix.length();
        boolean loaderName = name.startsWith(prefix) && digits >= 1 && digits <= 20;
        for (int i = prefix.length(); i < name.length() && loaderName; i++) {
            loaderName = name.charAt(i) >= '0' && name.charAt(i) <= '9';
        }
        return loaderName;
    }

    /** True when dir, in the base, holds nothing but, at most, a regular file named as the library. */
    @SuppressWarnings("unchecked") // as in create
    private boolean holdsAtMostTheLibrary(Path dir) throws IOException {
        try (DirectoryStream<Path> entries = entries(dir)) {
            for (Path entry : entries) {
                BasicFileAttributes attributes = !entry.getFileName().toString().equals(library) ? null
                        : baseHandle != null ? ((SecureDirectoryStream<Path>) entries).getFileAttributeView(
                                entry.getFileName(), BasicFileAttributeView.class, LinkOption.NOFOLLOW_LINKS)
                                .readAttributes()
                        : Files.readAttributes(entry, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
                if (attributes == null || !attributes.isRegularFile()) {
                    return false;
                }
            }
        }
        return true;
    }

    /** The entries of dir, a directory in the base, through the base's handle where there is one. */
    private DirectoryStream<Path> entries(Path dir) throws IOException {
        return baseHandle != null ? baseHandle.newDirectoryStream(dir.getFileName(), LinkOption.NOFOLLOW_LINKS)
                : Files.newDirectoryStream(dir);
    }

    /**
     * Deletes dir, a directory in the base: its library first, which Windows
     * refuses while a process has it loaded, and then nothing else goes; then
     * its other files and links, never their targets; then dir itself, all
     * through the base's handle where there is one.
     */
    @SuppressWarnings("unchecked") // as in create
    private void delete(Path dir) throws IOException {
        try (DirectoryStream<Path> entries = entries(dir)) {
            SecureDirectoryStream<Path> in = baseHandle != null ? (SecureDirectoryStream<Path>) entries : null;
            try {
                deleteFile(in, dir, Path.of(library));
            } catch (IOException inUse) {
                throw new IOException("its library is in use (" + inUse + ")", inUse);
            }
            for (Path entry : entries) {
                deleteFile(in, dir, entry.getFileName());
            }
        }
        if (baseHandle != null) {
            baseHandle.deleteDirectory(dir.getFileName());
        } else {
            Files.delete(dir);
        }
    }

    /** Deletes a file or link, not a directory, of dir; nothing if it is gone. */
    private static void deleteFile(SecureDirectoryStream<Path> in, Path dir, Path name) throws IOException {
        try {
            if (in != null) {
                in.deleteFile(name);
            } else if (!Files.isDirectory(dir.resolve(name), LinkOption.NOFOLLOW_LINKS)) {
                Files.delete(dir.resolve(name));
            }
        } catch (NoSuchFileException gone) {
            // Nothing to delete.
        }
    }

    /**
     * The trust rule of Windows, in a class of its own that a POSIX JVM never
     * loads. The base and every directory above it belong to a trusted
     * principal and grant the rights over their entries to no one else;
     * principals are compared by SID, as Windows compares them, never by
     * their translated names. The private directory gets an access list for
     * this user alone.
     */
    static final class Windows {
        /**
         * Rights that only trusted principals may hold on the base, over its
         * entries or itself. A directory's ADD_FILE and ADD_SUBDIRECTORY are
         * the bits of WRITE_DATA and APPEND_DATA.
         */
        private static final Set<AclEntryPermission> BASE = EnumSet.of(AclEntryPermission.WRITE_DATA,
                AclEntryPermission.APPEND_DATA, AclEntryPermission.DELETE_CHILD, AclEntryPermission.DELETE,
                AclEntryPermission.WRITE_ACL, AclEntryPermission.WRITE_OWNER);
        /**
         * The same above the base, which must keep the one entry on the way:
         * deleting or renaming it takes DELETE_CHILD here or DELETE on it
         * (checked there), and WRITE_ACL or WRITE_OWNER give either. Adding an
         * entry replaces none, so anyone may, as C:\ lets every signed-in user.
         */
        private static final Set<AclEntryPermission> ABOVE = EnumSet.of(AclEntryPermission.DELETE_CHILD,
                AclEntryPermission.DELETE, AclEntryPermission.WRITE_ACL, AclEntryPermission.WRITE_OWNER);

        private Windows() {}

        static UserPrincipal user(Path base) throws IOException {
            return base.getFileSystem().getUserPrincipalLookupService()
                    .lookupPrincipalByName(System.getProperty("user.name"));
        }

        /**
         * Checks base and every directory above it, and returns whom it
         * trusts; the profile's list is read once, for both. Where a directory
         * reports no access list (FAT), nothing is checked.
         */
        static Set<UserPrincipal> check(Path base, UserPrincipal me) throws IOException {
            Path profile = Path.of(System.getProperty("user.home"));
            AclFileAttributeView profileView = Files.getFileAttributeView(profile, AclFileAttributeView.class);
            List<AclEntry> profileAcl = profileView == null ? List.<AclEntry>of() : profileView.getAcl();
            Set<UserPrincipal> trusted = trustedPrincipals(me, profileAcl, systemOwner());
            for (Path dir = base; dir != null; dir = dir.getParent()) {
                AclFileAttributeView view = Files.getFileAttributeView(dir, AclFileAttributeView.class,
                        LinkOption.NOFOLLOW_LINKS);
                boolean above = !dir.equals(base);
                String unsafe = view == null ? null
                        : untrusted(view.getOwner(), dir.equals(profile) ? profileAcl : view.getAcl(), trusted, above);
                if (unsafe != null) {
                    throw new IOException((above ? "the directory " + dir + ", on the way to it: " : "") + unsafe
                            + ", who could then rename or replace this library's directory before it is loaded."
                            + " Use a directory that only you, SYSTEM and Administrators may change, such as your own"
                            + " %TEMP%");
                }
            }
            return trusted;
        }

        /**
         * The owner of the Windows directory, or null where it cannot be read:
         * who may replace the system's own DLLs, which every process loads,
         * TrustedInstaller on a default Windows, which owns C:\ too.
         */
        private static UserPrincipal systemOwner() {
            String root = System.getenv("SystemRoot");
            try {
                AclFileAttributeView view = root == null ? null
                        : Files.getFileAttributeView(Path.of(root), AclFileAttributeView.class);
                return view == null ? null : view.getOwner();
            } catch (IOException | RuntimeException unreadable) {
                return null;
            }
        }

        /**
         * Who is trusted, decided without account names, which Windows
         * translates: this user; every principal that the access list of this
         * user's profile lets rewrite that list or take it over, who can
         * change this user's files already (on a default Windows SYSTEM and
         * the Administrators group); and system, the owner of the Windows
         * directory, where known.
         */
        static Set<UserPrincipal> trustedPrincipals(UserPrincipal me, List<AclEntry> profile, UserPrincipal system) {
            Set<UserPrincipal> trusted = new HashSet<>(Set.of(me));
            if (system != null) {
                trusted.add(system);
            }
            for (AclEntry entry : profile) {
                if (entry.type() == AclEntryType.ALLOW && !entry.flags().contains(AclEntryFlag.INHERIT_ONLY)
                        && (entry.permissions().contains(AclEntryPermission.WRITE_ACL)
                                || entry.permissions().contains(AclEntryPermission.WRITE_OWNER))) {
                    trusted.add(entry.principal());
                }
            }
            return trusted;
        }

        /**
         * What lets an untrusted principal change a directory's entries, or
         * null: an owner, who may rewrite the access list, or an entry that
         * grants one of BASE, here or to what is made in it. Above the base,
         * only ABOVE counts, and only where it applies here: what an entry
         * passes on shows in the list of the next directory down, checked
         * itself.
         */
        static String untrusted(UserPrincipal owner, List<AclEntry> acl, Set<UserPrincipal> trusted, boolean above) {
            if (!trusted.contains(owner)) {
                return "it belongs to " + owner.getName();
            }
            for (AclEntry entry : acl) {
                if (entry.type() != AclEntryType.ALLOW || trusted.contains(entry.principal())
                        || above && entry.flags().contains(AclEntryFlag.INHERIT_ONLY)) {
                    continue;
                }
                Set<AclEntryPermission> granted = EnumSet.copyOf(above ? ABOVE : BASE);
                granted.retainAll(entry.permissions());
                if (!granted.isEmpty()) {
                    return "its access list grants " + entry.principal().getName() + " " + granted;
                }
            }
            return null;
        }

        /** Gives dir an access list of its own, for this user; what the OS adds must be trusted. */
        static void makePrivate(Path dir, UserPrincipal me, Set<UserPrincipal> trusted) throws IOException {
            AclFileAttributeView view = Files.getFileAttributeView(dir, AclFileAttributeView.class,
                    LinkOption.NOFOLLOW_LINKS);
            if (view != null) {
                view.setAcl(List.of(AclEntry.newBuilder().setType(AclEntryType.ALLOW).setPrincipal(me)
                        .setPermissions(EnumSet.allOf(AclEntryPermission.class))
                        .setFlags(AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT).build()));
                String leaks = untrusted(me, view.getAcl(), trusted, false);
                if (leaks != null) {
                    throw new IOException(dir + " could not be made private: " + leaks);
                }
            }
        }
    }
}
