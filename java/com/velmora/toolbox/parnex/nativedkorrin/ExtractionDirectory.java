// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.IOException;
import java.nio.ByteBuffer;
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
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.time.Duration;
import java.time.Instant;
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
 *
 * <p>A run removes its copy and directory once the library is loaded where
 * the OS allows it (POSIX), and keeps both for the life of the JVM where it
 * does not (Windows). A directory is touched only while its run extracts into
 * it, so one untouched for {@link #LEFTOVER_AGE} belongs to no run in its
 * start-up; on Windows its DLL goes first, which fails while a live JVM has
 * it loaded, and then the directory stays.
 */
final class ExtractionDirectory {
    static final String PREFIX = NativeLibrary.NAME + "-";
    static final Duration LEFTOVER_AGE = Duration.ofMinutes(5);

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
        made.sweep(base, POSIX ? me : null, Instant.now());
        return made;
    }

    private static UserPrincipal checkPosix(Path base) throws IOException {
        // The kernel's record of this process's effective uid, never a file that another user could change.
        String user = System.getProperty("user.name");
        Path status = Path.of("/proc/self/status");
        for (String line : Files.isReadable(status) ? Files.readAllLines(status) : List.<String>of()) {
            user = line.startsWith("Uid:") ? line.split("\\s+")[2] : user;
        }
        UserPrincipal me = base.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName(user);
        for (Path dir = base; dir != null; dir = dir.getParent()) {
            Map<String, Object> unix = Files.readAttributes(dir, "unix:uid,mode,owner", LinkOption.NOFOLLOW_LINKS);
            String which = dir.equals(base) ? "the directory" : "the directory " + dir + ", on the way to it,";
            UserPrincipal owner = (UserPrincipal) unix.get("owner");
            if (!unix.get("uid").equals(0) && !owner.equals(me)) {
                throw new IOException(which + " belongs to user " + owner.getName()
                        + ", who could replace the library before it is loaded");
            }
            int mode = (Integer) unix.get("mode");
            if ((mode & 0022) != 0 && (mode & 01000) == 0) {
                throw new IOException(which + " has mode " + String.format("%04o", mode & 07777)
                        + ": other users may write to it and it has no sticky bit, so they could rename this"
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

    /** Writes the library into the directory as a new file, through the handle where there is one. */
    Path write(String name, byte[] library) throws IOException {
        Set<OpenOption> options = Set.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE,
                LinkOption.NOFOLLOW_LINKS);
        try (SeekableByteChannel out = handle != null ? handle.newByteChannel(Path.of(name), options, OWNER_ONLY)
                : Files.newByteChannel(path.resolve(name), options, OWNER_ONLY)) {
            for (ByteBuffer bytes = ByteBuffer.wrap(library); bytes.hasRemaining(); ) {
                out.write(bytes);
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
     * Removes every {@code pnxprocess-*} directory under base but this one
     * that is a leftover by the rules above: a real directory, of this user
     * where the OS tells (POSIX), untouched for {@link #LEFTOVER_AGE}.
     */
    private void sweep(Path base, UserPrincipal me, Instant now) {
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(base, PREFIX + "*")) {
            for (Path dir : entries) {
                try {
                    BasicFileAttributes attributes = POSIX
                            ? Files.readAttributes(dir, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS)
                            : Files.readAttributes(dir, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
                    if (dir.equals(path) || !attributes.isDirectory()
                            || me != null && !me.equals(((PosixFileAttributes) attributes).owner())) {
                        continue;
                    }
                    if (attributes.lastModifiedTime().toInstant().isAfter(now.minus(LEFTOVER_AGE))) {
                        NativeLibrary.trace("left " + dir + ": touched at " + attributes.lastModifiedTime()
                                + ", it may belong to a run that is starting");
                        continue;
                    }
                    delete(baseHandle, dir);
                    NativeLibrary.trace("swept " + dir + ", untouched since " + attributes.lastModifiedTime());
                } catch (IOException | RuntimeException leaveIt) {
                    NativeLibrary.trace("left " + dir + ": " + leaveIt.getMessage());
                }
            }
        } catch (IOException | RuntimeException leaveAll) {
            NativeLibrary.trace("swept nothing in " + base + ": " + leaveAll);
        }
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
        try (DirectoryStream<Path> entries = base != null
                ? base.newDirectoryStream(dir.getFileName(), LinkOption.NOFOLLOW_LINKS)
                : Files.newDirectoryStream(dir)) {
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
