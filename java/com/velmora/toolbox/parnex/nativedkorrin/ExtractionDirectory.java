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
 * <p>Who is trusted: this process's own user, and root (POSIX) or those who
 * may rewrite the access list of this user's profile (Windows). The base is
 * resolved to its real path once, checked, and only that path is used after:
 * <ul>
 * <li>POSIX: the base and every directory above it belong to root or this
 * user, and any that group or others may write to has the sticky bit. Then no
 * one else can rename or replace an entry on the way to the library. The
 * private directory is written, checked and emptied through a handle on it
 * where the JDK has one ({@link SecureDirectoryStream}).
 * <li>Windows: the base's owner is trusted and its access list grants the
 * rights to add, delete or rename entries, or to change it, to no one else;
 * the private directory gets an access list of its own, for this user only.
 * </ul>
 * No deletion follows a link.
 *
 * <p>Every run removes its copy and directory as soon as the library is
 * loaded where the OS allows it (POSIX), or keeps both for the life of the
 * JVM where it does not (Windows, which refuses to delete a loaded DLL). A
 * directory is touched only while its run extracts into it, seconds at most,
 * so one untouched for {@link #LEFTOVER_AGE} belongs to no run in its
 * start-up; on Windows its DLL is deleted first, which fails while a live JVM
 * has it loaded, and then the directory stays.
 */
final class ExtractionDirectory {
    static final String PREFIX = NativeLibrary.NAME + "-";

    /** How long a directory must have been left untouched before it is swept. */
    static final Duration LEFTOVER_AGE = Duration.ofMinutes(5);

    private static final boolean POSIX = FileSystems.getDefault().supportedFileAttributeViews().contains("unix");

    private static final FileAttribute<?> OWNER_ONLY =
            PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------"));
    private static final FileAttribute<?>[] OWNER_ONLY_FILE = {OWNER_ONLY};
    private static final FileAttribute<?>[] NO_ATTRIBUTES = {};

    /**
     * Rights over a directory's entries, or over the directory itself, that
     * only trusted principals may hold on Windows. A directory's ADD_FILE and
     * ADD_SUBDIRECTORY are the bits of WRITE_DATA and APPEND_DATA, under which
     * the JDK may report them.
     */
    static final Set<AclEntryPermission> ENTRY_RIGHTS = EnumSet.of(AclEntryPermission.ADD_FILE,
            AclEntryPermission.WRITE_DATA, AclEntryPermission.ADD_SUBDIRECTORY, AclEntryPermission.APPEND_DATA,
            AclEntryPermission.DELETE_CHILD, AclEntryPermission.DELETE, AclEntryPermission.WRITE_ACL,
            AclEntryPermission.WRITE_OWNER);

    /** The base directory would let another user swap the library before it is loaded. */
    static final class UnsafeBaseException extends IOException {
        private static final long serialVersionUID = 1L;

        UnsafeBaseException(String message) {
            super(message);
        }
    }

    private final Path path;
    /** Handles on the base and on the private directory, where the JDK has them; else null. */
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

    /**
     * Checks base, then makes a new private directory in it and removes what
     * runs that are gone left there. Throws {@link UnsafeBaseException} if
     * another user could rename or replace entries on the way to the library.
     */
    static ExtractionDirectory create(Path base) throws IOException {
        Path real = base.toRealPath();
        if (!Files.isDirectory(real, LinkOption.NOFOLLOW_LINKS)) {
            throw new NotDirectoryException(base.toString());
        }
        return POSIX ? createPosix(real) : createWindows(real);
    }

    @SuppressWarnings("unchecked") // a directory stream of the default file system streams its paths
    private static ExtractionDirectory createPosix(Path base) throws IOException {
        UserPrincipal me = processUser();
        for (Path dir = base; dir != null; dir = dir.getParent()) {
            Map<String, Object> unix = Files.readAttributes(dir, "unix:uid,mode,owner", LinkOption.NOFOLLOW_LINKS);
            String which = dir.equals(base) ? "the directory" : "the directory " + dir + ", on the way to it,";
            UserPrincipal owner = (UserPrincipal) unix.get("owner");
            if (!unix.get("uid").equals(0) && !owner.equals(me)) {
                throw new UnsafeBaseException(which + " belongs to user " + owner.getName()
                        + ", who could replace the library before it is loaded");
            }
            int mode = (Integer) unix.get("mode");
            if ((mode & 0022) != 0 && (mode & 01000) == 0) {
                throw new UnsafeBaseException(which + " has mode " + String.format("%04o", mode & 07777)
                        + ": other users may write to it and it has no sticky bit, so they could rename this"
                        + " library's directory away and put their own in its place before it is loaded."
                        + " Give it the sticky bit (chmod +t), as /tmp has, or make it writable by its owner only");
            }
        }
        Path dir = Files.createTempDirectory(base, PREFIX, OWNER_ONLY);
        SecureDirectoryStream<Path> baseHandle = null;
        SecureDirectoryStream<Path> handle = null;
        DirectoryStream<Path> opened = Files.newDirectoryStream(base);
        if (opened instanceof SecureDirectoryStream) {
            baseHandle = (SecureDirectoryStream<Path>) opened;
            try {
                handle = baseHandle.newDirectoryStream(dir.getFileName(), LinkOption.NOFOLLOW_LINKS);
                PosixFileAttributeView own = handle.getFileAttributeView(PosixFileAttributeView.class);
                if (!own.readAttributes().owner().equals(me)) {
                    throw new UnsafeBaseException(dir + " was replaced as soon as it was made");
                }
            } catch (IOException | RuntimeException e) {
                new ExtractionDirectory(dir, baseHandle, handle).remove();
                throw e;
            }
        } else {
            opened.close();
        }
        NativeLibrary.trace("made " + dir);
        ExtractionDirectory made = new ExtractionDirectory(dir, baseHandle, handle);
        made.sweep(base, me, Instant.now());
        return made;
    }

    /**
     * This process's effective user, from the kernel's record of it where
     * there is one (Linux), else from the name the JVM read for it: never
     * from a file that another user could change.
     */
    private static UserPrincipal processUser() throws IOException {
        String user = System.getProperty("user.name");
        Path status = Path.of("/proc/self/status");
        if (Files.isReadable(status)) {
            for (String line : Files.readAllLines(status)) {
                if (line.startsWith("Uid:")) {
                    user = line.split("\\s+")[2];
                }
            }
        }
        return FileSystems.getDefault().getUserPrincipalLookupService().lookupPrincipalByName(user);
    }

    private static ExtractionDirectory createWindows(Path base) throws IOException {
        AclFileAttributeView view = Files.getFileAttributeView(base, AclFileAttributeView.class);
        if (view == null) {
            // No access lists (a FAT drive): nothing can be checked, nor kept private.
            Path dir = Files.createTempDirectory(base, PREFIX);
            NativeLibrary.trace("made " + dir + "; its file system keeps no access lists");
            ExtractionDirectory made = new ExtractionDirectory(dir, null, null);
            made.sweep(base, null, Instant.now());
            return made;
        }
        UserPrincipal me = base.getFileSystem().getUserPrincipalLookupService()
                .lookupPrincipalByName(System.getProperty("user.name"));
        Set<UserPrincipal> trusted = trustedPrincipals(me,
                Files.getFileAttributeView(Path.of(System.getProperty("user.home")), AclFileAttributeView.class));
        String unsafe = untrusted(view.getOwner(), view.getAcl(), trusted);
        if (unsafe != null) {
            throw new UnsafeBaseException(unsafe + ", who could then rename or replace this library's directory"
                    + " before it is loaded. Use a directory that only you, SYSTEM and Administrators may change,"
                    + " such as your own %TEMP%");
        }
        AclEntry mine = AclEntry.newBuilder().setType(AclEntryType.ALLOW).setPrincipal(me)
                .setPermissions(EnumSet.allOf(AclEntryPermission.class))
                .setFlags(AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT).build();
        Path dir = Files.createTempDirectory(base, PREFIX, new FileAttribute<List<AclEntry>>() {
            @Override
            public String name() {
                return "acl:acl";
            }

            @Override
            public List<AclEntry> value() {
                return List.of(mine);
            }
        });
        ExtractionDirectory made = new ExtractionDirectory(dir, null, null);
        AclFileAttributeView own = Files.getFileAttributeView(dir, AclFileAttributeView.class,
                LinkOption.NOFOLLOW_LINKS);
        String leaks = untrusted(me, own.getAcl(), trusted);
        if (leaks != null) {
            made.remove();
            throw new UnsafeBaseException(dir + " could not be made private: " + leaks);
        }
        NativeLibrary.trace("made " + dir);
        made.sweep(base, null, Instant.now());
        return made;
    }

    /**
     * Who is trusted on Windows, decided without account names, which Windows
     * translates: this user, and every principal that the access list of this
     * user's profile lets rewrite that list or take it over. Those can change
     * this user's own files already; on a default Windows they are SYSTEM and
     * the Administrators group, whatever they are called.
     */
    static Set<UserPrincipal> trustedPrincipals(UserPrincipal me, AclFileAttributeView profile) throws IOException {
        Set<UserPrincipal> trusted = new HashSet<>();
        trusted.add(me);
        if (profile != null) {
            for (AclEntry entry : profile.getAcl()) {
                if (entry.type() == AclEntryType.ALLOW && !entry.flags().contains(AclEntryFlag.INHERIT_ONLY)
                        && (entry.permissions().contains(AclEntryPermission.WRITE_ACL)
                                || entry.permissions().contains(AclEntryPermission.WRITE_OWNER))) {
                    trusted.add(entry.principal());
                }
            }
        }
        return trusted;
    }

    /**
     * What lets an untrusted principal change a directory's entries, or null
     * for nothing: its owner, who may rewrite its access list, or an entry
     * that grants one of {@link #ENTRY_RIGHTS}, on the directory or inherited
     * by what is made in it.
     */
    static String untrusted(UserPrincipal owner, List<AclEntry> acl, Set<UserPrincipal> trusted) {
        if (!trusted.contains(owner)) {
            return "it belongs to " + owner.getName();
        }
        for (AclEntry entry : acl) {
            if (entry.type() != AclEntryType.ALLOW || trusted.contains(entry.principal())) {
                continue;
            }
            Set<AclEntryPermission> granted = EnumSet.noneOf(AclEntryPermission.class);
            granted.addAll(entry.permissions());
            granted.retainAll(ENTRY_RIGHTS);
            if (!granted.isEmpty()) {
                return "its access list grants " + entry.principal().getName() + " " + granted;
            }
        }
        return null;
    }

    /** Writes the library into the directory as a new file, through the handle where there is one. */
    Path write(String name, byte[] library) throws IOException {
        Set<OpenOption> options = Set.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE,
                LinkOption.NOFOLLOW_LINKS);
        try (SeekableByteChannel out = handle != null ? handle.newByteChannel(Path.of(name), options, OWNER_ONLY)
                : Files.newByteChannel(path.resolve(name), options, POSIX ? OWNER_ONLY_FILE : NO_ATTRIBUTES)) {
            ByteBuffer bytes = ByteBuffer.wrap(library);
            while (bytes.hasRemaining()) {
                out.write(bytes);
            }
        }
        return path.resolve(name);
    }

    /**
     * After the library is loaded: removes the copy and the directory where
     * the OS lets a loaded library go (POSIX), and otherwise (Windows) keeps
     * both for the life of the JVM, for a run after this one to remove.
     */
    void loaded(Path library) {
        try {
            if (handle != null) {
                handle.deleteFile(library.getFileName());
            } else {
                Files.delete(library);
            }
        } catch (IOException inUse) {
            NativeLibrary.trace("kept " + path + ": the OS does not let a loaded library be deleted");
            return;
        }
        remove();
        NativeLibrary.trace("removed " + path + " (the loaded copy stays mapped)");
    }

    /** Deletes the directory and what is in it; best effort, as a later run removes what is left. */
    void remove() {
        try {
            delete(baseHandle, path.getParent(), path.getFileName());
        } catch (IOException | RuntimeException bestEffort) {
            // A later run removes what is left.
        } finally {
            close(handle);
            close(baseHandle);
        }
    }

    private static void close(SecureDirectoryStream<Path> stream) {
        try {
            if (stream != null) {
                stream.close();
            }
        } catch (IOException ignored) {
            // Nothing was written through it that closing could lose.
        }
    }

    /**
     * Removes every {@code pnxprocess-*} directory under base, other than
     * this one, that is a leftover by the rules above: a real directory, of
     * this user where the OS tells (POSIX), untouched for
     * {@link #LEFTOVER_AGE}. Never fails the load.
     */
    private void sweep(Path base, UserPrincipal me, Instant now) {
        try (DirectoryStream<Path> entries = baseHandle != null ? null : Files.newDirectoryStream(base, PREFIX + "*")) {
            for (Path entry : baseHandle != null ? baseHandle : entries) {
                Path name = entry.getFileName();
                if (!name.toString().startsWith(PREFIX) || name.equals(path.getFileName())) {
                    continue;
                }
                try {
                    BasicFileAttributes attributes = baseHandle != null
                            ? baseHandle.getFileAttributeView(name, PosixFileAttributeView.class,
                                    LinkOption.NOFOLLOW_LINKS).readAttributes()
                            : POSIX ? Files.readAttributes(entry, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS)
                            : Files.readAttributes(entry, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
                    if (!attributes.isDirectory()
                            || me != null && !me.equals(((PosixFileAttributes) attributes).owner())) {
                        continue;
                    }
                    if (attributes.lastModifiedTime().toInstant().isAfter(now.minus(LEFTOVER_AGE))) {
                        NativeLibrary.trace("left " + entry + ": touched at " + attributes.lastModifiedTime()
                                + ", it may belong to a run that is starting");
                        continue;
                    }
                    delete(baseHandle, base, name);
                    NativeLibrary.trace("swept " + entry + ", untouched since " + attributes.lastModifiedTime());
                } catch (IOException | RuntimeException leaveIt) {
                    NativeLibrary.trace("left " + entry + ": " + leaveIt.getMessage());
                }
            }
        } catch (IOException | RuntimeException leaveAll) {
            NativeLibrary.trace("swept nothing in " + base + ": " + leaveAll);
        }
    }

    /**
     * Deletes the directory name in parent: its library first, which Windows
     * refuses while a process has it loaded, and then nothing else is
     * deleted; then its other files and links, never their targets; then the
     * directory. Through the handle on parent where there is one.
     */
    private static void delete(SecureDirectoryStream<Path> parentHandle, Path parent, Path name)
            throws IOException {
        Path library = Path.of(NativeLibrary.FILE_NAME);
        if (parentHandle != null) {
            try (SecureDirectoryStream<Path> dir = parentHandle.newDirectoryStream(name, LinkOption.NOFOLLOW_LINKS)) {
                deleteLibrary(dir, null, library);
                for (Path entry : dir) {
                    deleteIfExists(dir, null, entry.getFileName());
                }
            }
            parentHandle.deleteDirectory(name);
        } else {
            Path dir = parent.resolve(name);
            if (!Files.isDirectory(dir, LinkOption.NOFOLLOW_LINKS)) {
                throw new NotDirectoryException(dir.toString());
            }
            deleteLibrary(null, dir, library);
            try (DirectoryStream<Path> entries = Files.newDirectoryStream(dir)) {
                for (Path entry : entries) {
                    if (!Files.isDirectory(entry, LinkOption.NOFOLLOW_LINKS)) {
                        deleteIfExists(null, dir, entry.getFileName());
                    }
                }
            }
            Files.delete(dir);
        }
    }

    private static void deleteLibrary(SecureDirectoryStream<Path> dirHandle, Path dir, Path name) throws IOException {
        try {
            deleteIfExists(dirHandle, dir, name);
        } catch (IOException inUse) {
            throw new IOException("its library is in use (" + inUse + ")", inUse);
        }
    }

    private static void deleteIfExists(SecureDirectoryStream<Path> dirHandle, Path dir, Path name) throws IOException {
        try {
            if (dirHandle != null) {
                dirHandle.deleteFile(name);
            } else {
                Files.delete(dir.resolve(name));
            }
        } catch (NoSuchFileException gone) {
            // Nothing to delete.
        }
    }
}
