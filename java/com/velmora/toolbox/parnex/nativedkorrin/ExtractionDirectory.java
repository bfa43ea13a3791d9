// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.channels.SeekableByteChannel;
import java.nio.file.DirectoryStream;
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
import java.time.Duration;
import java.util.EnumSet;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * One class loader's private directory for the extracted library, named
 * {@code pnxprocess-*} under a base directory that is checked before anything
 * is made in it, and the clean-up of what runs that are gone left there.
 *
 * <p>The base is resolved to its real path once, and only that path is used
 * after. It is trusted when no one but this process's user and those trusted
 * like root can rename or replace an entry on the way to the library:
 * <ul>
 * <li>POSIX: the base and every directory above it belong to root or this
 * user, and any that group or others may write to has the sticky bit. The
 * private directory is written and emptied through a handle on it, where the
 * JDK has one ({@link SecureDirectoryStream}).
 * <li>Windows: the base and every directory above it belong to a trusted
 * principal and grant the rights over their entries to no one else
 * ({@link #untrusted}); the private directory gets an access list for this
 * user alone.
 * </ul>
 * No deletion follows a link.
 * On POSIX, neither the base nor a directory above it may lie on a FUSE
 * file system that another user mounted, and one that its group may write
 * to needs no sticky bit where that group is this user's alone.
 *
 * <p>A run removes its copy and directory once the library is loaded where
 * the OS allows it (POSIX), and keeps both for the life of the JVM where it
 * does not (Windows). A directory is touched only while its run extracts into
 * it, so one untouched for {@link #LEFTOVER_AGE} belongs to no run in its
 * start-up; on Windows its DLL goes first, which fails while a live JVM has
 * it loaded, and then the directory stays. The sweep takes only what the
 * loader makes: a directory of this user, named as {@link #isLoaderName}
 * says, holding at most the library file.
 */
final class ExtractionDirectory {
    static final String PREFIX = NativeLibrary.NAME + "-";
    static final Duration LEFTOVER_AGE = Duration.ofMinutes(5);
    /**
     * How many entries the sweep reads in a base where other users may add
     * them, and how many of those named as the loader names its directories
     * it looks at: so many that a base of normal use is read whole, and so
     * few that what another user plants costs a load some milliseconds at
     * most. Listing 100,000 entries takes about as long as a whole load.
     */
    static final int SHARED_BASE_ENTRIES = 4096;
    static final int SHARED_BASE_CANDIDATES = 512;
    /** The copy goes through a buffer of this size, so that a large named file is never held whole. */
    private static final int COPY_BUFFER = 64 * 1024;

    private static final boolean POSIX = FileSystems.getDefault().supportedFileAttributeViews().contains("unix");
    private static final Set<PosixFilePermission> PRIVATE = PosixFilePermissions.fromString("rwx------");
    private static final FileAttribute<?>[] OWNER_ONLY = POSIX
            ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(PRIVATE)}
            : new FileAttribute<?>[0];

    /** Windows' rights, in a class of their own, so that a POSIX load makes no EnumSet. */
    private static final class WindowsRights {
        /**
         * Rights that only trusted principals may hold on a Windows base: over
         * its entries, or over the directory itself. A directory's ADD_FILE and
         * ADD_SUBDIRECTORY are the bits of WRITE_DATA and APPEND_DATA.
         */
        static final Set<AclEntryPermission> BASE = EnumSet.of(AclEntryPermission.WRITE_DATA,
                AclEntryPermission.APPEND_DATA, AclEntryPermission.DELETE_CHILD, AclEntryPermission.DELETE,
                AclEntryPermission.WRITE_ACL, AclEntryPermission.WRITE_OWNER);
        /**
         * The same for a directory above the base, which must keep the one
         * entry on the way: deleting or renaming it takes DELETE_CHILD here
         * or DELETE on it (checked there), and WRITE_ACL or WRITE_OWNER give
         * either. Adding an entry replaces none, so the right to add is left
         * to anyone, as C:\ gives it to every signed-in user.
         */
        static final Set<AclEntryPermission> ABOVE = EnumSet.of(AclEntryPermission.DELETE_CHILD,
                AclEntryPermission.DELETE, AclEntryPermission.WRITE_ACL, AclEntryPermission.WRITE_OWNER);
    }

    private final Path path;
    /** Handles on the base and on this directory, where the JDK has them; else null. */
    private final SecureDirectoryStream<Path> baseHandle;
    private final SecureDirectoryStream<Path> handle;

    private ExtractionDirectory(Path path, SecureDirectoryStream<Path> baseHandle, SecureDirectoryStream<Path> handle) {
        this.path = path;
        this.baseHandle = baseHandle;
        this.handle = handle;
    }

    Path path() {
        return path;
    }

    /** Checks base, makes a new private directory in it, and removes what runs that are gone left there. */
    @SuppressWarnings("unchecked") // a directory stream of the default file system streams its paths
    static ExtractionDirectory create(Path configured) throws IOException {
        Path base = configured.toRealPath();
        if (!Files.isDirectory(base)) {
            throw new NotDirectoryException(configured.toString());
        }
        UserPrincipal me = POSIX ? checkPosix(base) : windowsUser(base);
        Set<UserPrincipal> trusted = POSIX ? null : checkWindows(base, me);
        Path dir = Files.createTempDirectory(base, PREFIX, OWNER_ONLY);
        ExtractionDirectory made = new ExtractionDirectory(dir, null, null);
        try {
            DirectoryStream<Path> opened = Files.newDirectoryStream(base);
            if (opened instanceof SecureDirectoryStream) {
                SecureDirectoryStream<Path> baseHandle = (SecureDirectoryStream<Path>) opened;
                made = new ExtractionDirectory(dir, baseHandle, null); // closes the base's handle on failure
                made = new ExtractionDirectory(dir, baseHandle,
                        baseHandle.newDirectoryStream(dir.getFileName(), LinkOption.NOFOLLOW_LINKS));
                PosixFileAttributes own = made.handle.getFileAttributeView(PosixFileAttributeView.class)
                        .readAttributes();
                if (!own.owner().equals(me) || !own.permissions().equals(PRIVATE)) {
                    throw new IOException(dir + " is not the private directory that this run made");
                }
            } else {
                opened.close();
            }
            if (!POSIX) {
                makePrivate(dir, me, trusted);
            }
        } catch (IOException | RuntimeException e) {
            made.remove();
            throw e;
        }
        NativeLibrary.trace("made " + dir);
        made.sweep(base, System.currentTimeMillis());
        return made;
    }

    private static UserPrincipal checkPosix(Path base) throws IOException {
        // The kernel's record of this process's effective uid, never a file that another user could change.
        String user = System.getProperty("user.name");
        int uid = -1;
        Path status = Path.of("/proc/self/status");
        for (String line : Files.isReadable(status) ? Files.readAllLines(status) : List.<String>of()) {
            user = line.startsWith("Uid:") ? line.split("\\s+")[2] : user;
            uid = line.startsWith("Uid:") ? Integer.parseUnsignedInt(user) : uid;
        }
        UserPrincipal me = base.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName(user);
        String fuseMounts = fuseMounts();
        for (Path dir = base; dir != null; dir = dir.getParent()) {
            Map<String, Object> unix = Files.readAttributes(dir, "unix:uid,gid,mode,dev,owner",
                    LinkOption.NOFOLLOW_LINKS);
            String which = dir.equals(base) ? "the directory" : "the directory " + dir + ", on the way to it,";
            String mount = fuseMounts == null ? null : untrustedMount(fuseMounts, (Long) unix.get("dev"), uid);
            if (mount != null) {
                throw new IOException(which + " is on " + mount + ": the program behind a FUSE file system reports"
                        + " whatever owners it likes and may serve other bytes than were written, so that user could"
                        + " replace the library before it is loaded. Use a directory on a file system that root or"
                        + " this user mounted");
            }
            UserPrincipal owner = (UserPrincipal) unix.get("owner");
            if (!unix.get("uid").equals(0) && !owner.equals(me)) {
                throw new IOException(which + " belongs to user " + owner.getName()
                        + ", who could replace the library before it is loaded");
            }
            int mode = (Integer) unix.get("mode");
            int gid = (Integer) unix.get("gid");
            if ((mode & 0022) != 0 && (mode & 01000) == 0
                    && ((mode & 0002) != 0 || !groupOfOnly(uid, gid, Path.of("/etc/passwd"), Path.of("/etc/group")))) {
                throw new IOException(which + " has mode " + String.format("%04o", mode & 07777) + ": "
                        + ((mode & 0002) != 0 ? "other users" : "users of its group " + gid + " other than this one")
                        + " may write to it and it has no sticky bit, so they could rename this"
                        + " library's directory away and put their own in its place before it is loaded."
                        + " Give it the sticky bit (chmod +t), as /tmp has, or make it writable by its owner only");
            }
        }
        return me;
    }

    private static UserPrincipal windowsUser(Path base) throws IOException {
        return base.getFileSystem().getUserPrincipalLookupService()
                .lookupPrincipalByName(System.getProperty("user.name"));
    }

    /**
     * Checks base and every directory above it on Windows ({@link #untrusted})
     * and returns whom it trusts. The profile's access list is read once, for
     * both. Where a directory reports no access list (FAT), nothing is checked.
     */
    private static Set<UserPrincipal> checkWindows(Path base, UserPrincipal me) throws IOException {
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
     * Who is trusted on Windows, decided without account names, which Windows
     * translates: this user; every principal that the access list of this
     * user's profile lets rewrite that list or take it over, who can change
     * this user's files already, on a default Windows SYSTEM and the
     * Administrators group, whatever they are called; and system, the owner
     * of the Windows directory, where known.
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
     * What lets an untrusted principal change a directory's entries, or null
     * for nothing: an owner, who may rewrite the access list, or an entry
     * that grants one of {@link WindowsRights#BASE}, here or to what is made
     * in it. Above the base, only {@link WindowsRights#ABOVE} count, and only
     * where they apply here: what an entry passes on to what is made in a
     * directory shows in the list of the next directory down, checked itself.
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
            Set<AclEntryPermission> granted = EnumSet.copyOf(above ? WindowsRights.ABOVE : WindowsRights.BASE);
            granted.retainAll(entry.permissions());
            if (!granted.isEmpty()) {
                return "its access list grants " + entry.principal().getName() + " " + granted;
            }
        }
        return null;
    }

    /**
     * Gives dir an access list of its own, for this user, so that nothing the
     * base grants others is inherited; what the OS adds must be trusted.
     */
    private static void makePrivate(Path dir, UserPrincipal me, Set<UserPrincipal> trusted) throws IOException {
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

    /**
     * The lines of /proc/self/mountinfo, if any is of a FUSE file system;
     * else, or where there is no such file (not Linux), null.
     */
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
     * Writes the library into the directory as a new file, through the handle
     * where there is one, a buffer at a time, so that no file is held whole.
     */
    Path write(String name, InputStream library) throws IOException {
        Set<OpenOption> options = Set.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE,
                LinkOption.NOFOLLOW_LINKS);
        try (SeekableByteChannel out = handle != null ? handle.newByteChannel(Path.of(name), options, OWNER_ONLY)
                : Files.newByteChannel(path.resolve(name), options, OWNER_ONLY)) {
            byte[] buffer = new byte[COPY_BUFFER];
            for (int n; (n = library.read(buffer)) >= 0; ) {
                for (ByteBuffer bytes = ByteBuffer.wrap(buffer, 0, n); bytes.hasRemaining(); ) {
                    out.write(bytes);
                }
            }
        }
        return path.resolve(name);
    }

    /** After the load: removes copy and directory where the OS lets a loaded library go, else keeps both. */
    void loaded(Path library) {
        try {
            if (handle != null) {
                handle.deleteFile(library.getFileName());
            } else {
                Files.delete(library);
            }
            remove();
            NativeLibrary.trace("removed " + path + " (the loaded copy stays mapped)");
        } catch (IOException inUse) {
            NativeLibrary.trace("kept " + path + ": the OS does not let a loaded library be deleted");
        }
    }

    /** Deletes the directory and what is in it; best effort, as a later run removes what is left. */
    void remove() {
        try (handle; baseHandle) {
            delete(baseHandle, path);
        } catch (IOException | RuntimeException bestEffort) {
            // A later run removes what is left.
        }
    }

    /**
     * True for a name that this loader gives its directories: the prefix and
     * the decimal digits of an unsigned long, as Files.createTempDirectory
     * names them. A release unpacked as pnxprocess-1.0.0.0, or a directory
     * pnxprocess-notes, is not one.
     */
    static boolean isLoaderName(String name) {
        int digits = name.length() - PREFIX.length();
        boolean loaderName = name.startsWith(PREFIX) && digits >= 1 && digits <= 20;
        for (int i = PREFIX.length(); i < name.length() && loaderName; i++) {
            loaderName = name.charAt(i) >= '0' && name.charAt(i) <= '9';
        }
        return loaderName;
    }

    /**
     * Removes every directory under base but this one that is a leftover by
     * the rules above: named as this loader names them, a real directory, of
     * this run's uid where the OS tells (POSIX), untouched for {@link
     * #LEFTOVER_AGE}, and holding nothing but the library file. Entries of
     * any other name cost no system call. Where other users may add entries
     * to the base, it reads only the first {@link #SHARED_BASE_ENTRIES}, and
     * looks at {@link #SHARED_BASE_CANDIDATES} of them at most, so that what
     * they plant cannot make a load slow.
     */
    private void sweep(Path base, long now) {
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(base)) {
            // The uid that made this run's directory: what this run makes belongs to it.
            int uid = POSIX ? (Integer) Files.getAttribute(path, "unix:uid", LinkOption.NOFOLLOW_LINKS) : -1;
            boolean shared = POSIX
                    && ((Integer) Files.getAttribute(base, "unix:mode", LinkOption.NOFOLLOW_LINKS) & 0022) != 0;
            int read = 0;
            int candidates = 0;
            for (Path dir : entries) {
                if (shared && (++read > SHARED_BASE_ENTRIES || candidates == SHARED_BASE_CANDIDATES)) {
                    NativeLibrary.trace("swept no more of " + base + ", where other users may add entries: it read "
                            + (read - 1) + " entries, and looked at " + candidates + " of them");
                    break;
                }
                if (!isLoaderName(dir.getFileName().toString()) || dir.equals(path)) {
                    continue;
                }
                candidates++;
                try {
                    boolean ours;
                    FileTime modified;
                    if (POSIX) {
                        Map<String, Object> unix = Files.readAttributes(dir, "unix:uid,isDirectory,lastModifiedTime",
                                LinkOption.NOFOLLOW_LINKS);
                        ours = (Boolean) unix.get("isDirectory") && (Integer) unix.get("uid") == uid;
                        modified = (FileTime) unix.get("lastModifiedTime");
                    } else {
                        BasicFileAttributes attributes = Files.readAttributes(dir, BasicFileAttributes.class,
                                LinkOption.NOFOLLOW_LINKS);
                        ours = attributes.isDirectory();
                        modified = attributes.lastModifiedTime();
                    }
                    if (!ours) {
                        continue;
                    }
                    if (modified.toMillis() > now - LEFTOVER_AGE.toMillis()) {
                        NativeLibrary.trace("left " + dir + ": touched at " + modified
                                + ", it may belong to a run that is starting");
                        continue;
                    }
                    if (!holdsAtMostTheLibrary(baseHandle, dir)) {
                        NativeLibrary.trace("left " + dir + ": it holds more than " + NativeLibrary.FILE_NAME
                                + ", so this loader did not make it");
                        continue;
                    }
                    delete(baseHandle, dir);
                    NativeLibrary.trace("swept " + dir + ", untouched since " + modified);
                } catch (IOException | RuntimeException leaveIt) {
                    NativeLibrary.trace("left " + dir + ": " + leaveIt.getMessage());
                }
            }
        } catch (IOException | RuntimeException leaveAll) {
            NativeLibrary.trace("swept nothing in " + base + ": " + leaveAll);
        }
    }

    /**
     * True when dir, a directory in the base, holds nothing but, at most, a
     * regular file named as the library: all that this loader puts there.
     * Looked at through the base's handle where there is one, as in delete.
     */
    @SuppressWarnings("unchecked") // as in create
    private static boolean holdsAtMostTheLibrary(SecureDirectoryStream<Path> base, Path dir) throws IOException {
        Path library = Path.of(NativeLibrary.FILE_NAME);
        try (DirectoryStream<Path> entries = entries(base, dir)) {
            for (Path entry : entries) {
                if (!entry.getFileName().equals(library)) {
                    return false;
                }
                BasicFileAttributes attributes = base != null
                        ? ((SecureDirectoryStream<Path>) entries).getFileAttributeView(library,
                                BasicFileAttributeView.class, LinkOption.NOFOLLOW_LINKS).readAttributes()
                        : Files.readAttributes(entry, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
                if (!attributes.isRegularFile()) {
                    return false;
                }
            }
        }
        return true;
    }

    /**
     * Deletes dir, a directory in the base: its library first, which Windows
     * refuses while a process has it loaded, and then nothing else goes; then
     * its other files and links, never their targets; then dir itself.
     * Through the base's handle where there is one, so that no link is
     * followed even on the way to dir.
     */
    @SuppressWarnings("unchecked") // as in create
    private static void delete(SecureDirectoryStream<Path> base, Path dir) throws IOException {
        Path library = Path.of(NativeLibrary.FILE_NAME);
        try (DirectoryStream<Path> entries = entries(base, dir)) {
            SecureDirectoryStream<Path> handle = base != null ? (SecureDirectoryStream<Path>) entries : null;
            try {
                deleteFile(handle, dir, library);
            } catch (IOException inUse) {
                throw new IOException("its library is in use (" + inUse + ")", inUse);
            }
            for (Path entry : entries) {
                deleteFile(handle, dir, entry.getFileName());
            }
        }
        if (base != null) {
            base.deleteDirectory(dir.getFileName());
        } else {
            Files.delete(dir);
        }
    }

    /** The entries of dir, a directory in the base, through the base's handle where there is one. */
    private static DirectoryStream<Path> entries(SecureDirectoryStream<Path> base, Path dir) throws IOException {
        return base != null ? base.newDirectoryStream(dir.getFileName(), LinkOption.NOFOLLOW_LINKS)
                : Files.newDirectoryStream(dir);
    }

    /** Deletes a file or link, not a directory, of dir; nothing if it is gone. */
    private static void deleteFile(SecureDirectoryStream<Path> handle, Path dir, Path name) throws IOException {
        try {
            if (handle != null) {
                handle.deleteFile(name);
            } else if (!Files.isDirectory(dir.resolve(name), LinkOption.NOFOLLOW_LINKS)) {
                Files.delete(dir.resolve(name));
            }
        } catch (NoSuchFileException gone) {
            // Nothing to delete.
        }
    }
}
