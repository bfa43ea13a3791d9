// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.SeekableByteChannel;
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
 * numbers, and any that group or others may write to has the sticky bit; on
 * Windows, see {@link Windows}. The private directory is written and emptied
 * through a handle on it where the JDK has one, and no deletion follows a link.
 */
final class ExtractionDirectory {
    /** A run touches its directory only while it extracts, so one untouched this long is no starting run's. */
    static final int LEFTOVER_MINUTES = 5;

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
                view.setPermissions(PRIVATE); // a umask such as 0177 takes rights that the owner needs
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
        int uid = Integer.parseInt(status.substring(line, status.indexOf('\n', line)).trim().split("\t")[1]);
        for (Path dir = base; dir != null; dir = dir.getParent()) {
            Map<String, Object> unix = Files.readAttributes(dir, "unix:uid,mode", LinkOption.NOFOLLOW_LINKS);
            String which = dir.equals(base) ? "the directory" : "the directory " + dir + ", on the way to it,";
            int owner = (Integer) unix.get("uid");
            int mode = (Integer) unix.get("mode") & 07777;
            if (owner != 0 && owner != uid) {
                throw new IOException(which + " belongs to user " + Files.getOwner(dir, LinkOption.NOFOLLOW_LINKS)
                        .getName() + ", who could replace the library before it is loaded");
            } else if ((mode & 0022) != 0 && (mode & 01000) == 0) {
                String octal = Integer.toOctalString(mode);
                throw new IOException(which + " has mode " + "0000".substring(octal.length()) + octal
                        + ": other users may write to it and it has no sticky bit, so they could rename this"
                        + " library's directory away and put their own in its place before it is loaded."
                        + " Give it the sticky bit (chmod +t), as /tmp has, or make it writable by its owner only");
            }
        }
        return uid;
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
        if (handle != null) {
            handle.getFileAttributeView(Path.of(library), PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS)
                    .setPermissions(PRIVATE); // as the directory's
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
     * Removes every directory named prefix and more in the base but this one
     * that is a real directory, of this uid where the OS tells (POSIX), and
     * untouched for LEFTOVER_MINUTES.
     */
    private void sweep(String prefix, int uid, List<String> trace) {
        long now = System.currentTimeMillis();
        // The base's handle stays open for the removals after this.
        try (DirectoryStream<Path> opened = baseHandle != null ? null : Files.newDirectoryStream(path.getParent())) {
            for (Path dir : opened != null ? opened : baseHandle) {
                if (!dir.getFileName().toString().startsWith(prefix) || dir.getFileName().equals(path.getFileName())) {
                    continue;
                }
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
                        continue;
                    }
                    delete(dir);
                    trace.add("swept " + dir + ", untouched for " + seconds / 60 + " minutes");
                } catch (IOException | RuntimeException leaveIt) {
                    trace.add("left " + dir + ": " + leaveIt.getMessage());
                }
            }
        } catch (IOException | RuntimeException leaveAll) {
            trace.add("swept nothing in " + path.getParent() + ": " + leaveAll);
        }
    }

    /**
     * Deletes dir, a directory in the base: its library first, which Windows
     * refuses while a process has it loaded, and then nothing else goes; then
     * its other files and links, never their targets; then dir itself, all
     * through the base's handle where there is one.
     */
    @SuppressWarnings("unchecked") // as in create
    private void delete(Path dir) throws IOException {
        try (DirectoryStream<Path> entries = baseHandle != null
                ? baseHandle.newDirectoryStream(dir.getFileName(), LinkOption.NOFOLLOW_LINKS)
                : Files.newDirectoryStream(dir)) {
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
