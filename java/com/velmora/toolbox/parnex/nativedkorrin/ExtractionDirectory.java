package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.DirectoryStream;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.time.Duration;
import java.time.Instant;
import java.util.EnumSet;
import java.util.Set;

/**
 * One class loader's private directory for the extracted library, named
 * {@code pnxprocess-*} under a base directory, and the clean-up of the
 * directories that runs which are gone left there.
 *
 * <p>Nothing in such a directory is held open, so the OS never refuses to
 * delete it on that account. What tells a leftover from a live directory:
 * <ul>
 * <li>Every run removes its copy and directory as soon as the library is
 * loaded, where the OS allows it (POSIX), or keeps both for the life of the
 * JVM where it does not (Windows, which refuses to delete a loaded DLL). A
 * directory is touched only while its run extracts into it, seconds at most,
 * so one untouched for {@link #LEFTOVER_AGE} belongs to no run in its start-up.
 * <li>On Windows such an old directory may still hold the DLL of a live JVM.
 * Its DLL is deleted first: Windows refuses that while any process has the
 * DLL loaded, and then the directory is left alone.
 * </ul>
 */
final class ExtractionDirectory {
    static final String PREFIX = NativeLibrary.NAME + "-";

    /** How long a directory must have been left untouched before it is swept. */
    static final Duration LEFTOVER_AGE = Duration.ofMinutes(5);

    private static final boolean UNIX = FileSystems.getDefault().supportedFileAttributeViews().contains("unix");

    /**
     * Rights over a directory's entries that only its owner may hold on
     * Windows. A directory's ADD_FILE and ADD_SUBDIRECTORY are the bits of
     * WRITE_DATA and APPEND_DATA, under which the JDK may report them.
     */
    private static final Set<AclEntryPermission> ENTRY_RIGHTS = EnumSet.of(AclEntryPermission.ADD_FILE,
            AclEntryPermission.WRITE_DATA, AclEntryPermission.ADD_SUBDIRECTORY, AclEntryPermission.APPEND_DATA,
            AclEntryPermission.DELETE_CHILD, AclEntryPermission.WRITE_ACL, AclEntryPermission.WRITE_OWNER);

    /** Rights over an entry itself that, inherited, let another replace or rename it. */
    private static final Set<AclEntryPermission> INHERITED_RIGHTS = EnumSet.of(AclEntryPermission.DELETE,
            AclEntryPermission.WRITE_DATA, AclEntryPermission.APPEND_DATA, AclEntryPermission.WRITE_ACL,
            AclEntryPermission.WRITE_OWNER, AclEntryPermission.ADD_FILE, AclEntryPermission.DELETE_CHILD);

    /** The base directory would let another user swap the library before it is loaded. */
    static final class UnsafeBaseException extends IOException {
        private static final long serialVersionUID = 1L;

        UnsafeBaseException(String message) {
            super(message);
        }
    }

    private final Path path;
    private final NativeLibrary.Trace trace;

    private ExtractionDirectory(Path path, NativeLibrary.Trace trace) {
        this.path = path;
        this.trace = trace;
    }

    Path path() {
        return path;
    }

    /**
     * Makes a new private directory under {@code base}, then removes what
     * runs that are gone left there. Throws if {@code base} is not a
     * directory this user may write to, or if another user could rename or
     * replace entries in it: on POSIX, it belongs to a user other than this
     * one and root, or group or others may write to it without the sticky
     * bit; on Windows, its ACL grants such rights to anyone but this user,
     * SYSTEM and Administrators.
     */
    static ExtractionDirectory create(Path base, NativeLibrary.Trace trace) throws IOException {
        if (!Files.isDirectory(base)) {
            throw new NoSuchFileException(base.toString());
        }
        Path dir = UNIX
                ? Files.createTempDirectory(base, PREFIX,
                        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")))
                : Files.createTempDirectory(base, PREFIX);
        ExtractionDirectory own = new ExtractionDirectory(dir, trace);
        Object uid = null;
        try {
            if (UNIX) {
                uid = checkPosixBase(base, dir);
            } else {
                checkAclBase(base, dir);
            }
        } catch (IOException | RuntimeException e) {
            own.remove();
            throw e;
        }
        trace.say("made " + dir);
        sweep(base, dir, uid, Instant.now(), trace);
        return own;
    }

    /** The uid of this user, once base is known to be safe to extract into. */
    private static Object checkPosixBase(Path base, Path own) throws IOException {
        Object uid = Files.getAttribute(own, "unix:uid", LinkOption.NOFOLLOW_LINKS);
        Object baseUid = Files.getAttribute(base, "unix:uid");
        if (!baseUid.equals(uid) && !baseUid.equals(0)) {
            throw new UnsafeBaseException("the directory belongs to user " + Files.getOwner(base).getName()
                    + ", who could replace the library before it is loaded");
        }
        int mode = (Integer) Files.getAttribute(base, "unix:mode");
        boolean sharedWrite = (mode & 0022) != 0;
        boolean sticky = (mode & 01000) != 0;
        if (sharedWrite && !sticky) {
            throw new UnsafeBaseException("the directory has mode " + String.format("%04o", mode & 07777)
                    + ": other users may write to it and it has no sticky bit, so they could rename this"
                    + " library's directory away and put their own in its place before it is loaded."
                    + " Give it the sticky bit (chmod +t), as /tmp has, or make it writable by its owner only");
        }
        return uid;
    }

    /**
     * Where the file system reports ACLs: base may grant the rights to create,
     * delete or rename its entries to no one but this user (the owner of the
     * directory just made), SYSTEM and Administrators, whether on itself or
     * inherited by the entries made in it.
     */
    private static void checkAclBase(Path base, Path own) throws IOException {
        AclFileAttributeView view = Files.getFileAttributeView(base, AclFileAttributeView.class);
        if (view == null) {
            return;
        }
        UserPrincipal me = Files.getOwner(own);
        for (AclEntry entry : view.getAcl()) {
            if (entry.type() != AclEntryType.ALLOW || trusted(entry.principal(), me)) {
                continue;
            }
            Set<AclEntryPermission> granted = EnumSet.noneOf(AclEntryPermission.class);
            if (!entry.flags().contains(AclEntryFlag.INHERIT_ONLY)) {
                granted.addAll(intersection(entry.permissions(), ENTRY_RIGHTS));
            }
            if (entry.flags().contains(AclEntryFlag.DIRECTORY_INHERIT)
                    || entry.flags().contains(AclEntryFlag.FILE_INHERIT)) {
                granted.addAll(intersection(entry.permissions(), INHERITED_RIGHTS));
            }
            if (!granted.isEmpty()) {
                throw new UnsafeBaseException("its access list grants " + entry.principal().getName() + " "
                        + granted + ", who could then rename or replace this library's directory before it is"
                        + " loaded. Use a directory that only you, SYSTEM and Administrators may change, such as"
                        + " your own %TEMP%");
            }
        }
    }

    private static boolean trusted(UserPrincipal principal, UserPrincipal me) {
        String name = principal.getName();
        int slash = name.lastIndexOf('\\');
        String account = slash < 0 ? name : name.substring(slash + 1);
        return principal.equals(me) || account.equalsIgnoreCase("SYSTEM")
                || account.equalsIgnoreCase("Administrators");
    }

    private static Set<AclEntryPermission> intersection(Set<AclEntryPermission> a, Set<AclEntryPermission> b) {
        Set<AclEntryPermission> both = EnumSet.noneOf(AclEntryPermission.class);
        both.addAll(a);
        both.retainAll(b);
        return both;
    }

    /** Writes the library under a temporary name, then renames it into place. */
    Path extract(InputStream in, String fileName) throws IOException {
        Path part = Files.createTempFile(path, fileName + "-", ".part");
        try {
            Files.copy(in, part, StandardCopyOption.REPLACE_EXISTING);
            return Files.move(part, path.resolve(fileName), StandardCopyOption.ATOMIC_MOVE);
        } catch (IOException | RuntimeException e) {
            Files.deleteIfExists(part);
            throw e;
        }
    }

    /**
     * After the library is loaded: removes the copy and the directory where
     * the OS lets a loaded library go (POSIX), and otherwise (Windows) keeps
     * both for the life of the JVM, for a run after this one to remove.
     */
    void loaded(Path library) {
        try {
            Files.delete(library);
        } catch (IOException inUse) {
            trace.say("kept " + path + ": the OS does not let a loaded library be deleted");
            return;
        }
        remove();
        trace.say("removed " + path + " (the loaded copy stays mapped)");
    }

    /** Deletes the directory and everything in it; best effort, as a later run removes what is left. */
    void remove() {
        try {
            deleteContents(path);
            Files.deleteIfExists(path);
        } catch (IOException | RuntimeException bestEffort) {
            // A later run removes what is left.
        }
    }

    /**
     * Removes every {@code pnxprocess-*} directory under {@code base}, other
     * than {@code own}, that is a leftover by the rules above. Looks only at
     * real directories of this user ({@code uid}, where the OS has one), never
     * follows a link, and never fails the load.
     */
    static void sweep(Path base, Path own, Object uid, Instant now, NativeLibrary.Trace trace) {
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(base, PREFIX + "*")) {
            for (Path dir : entries) {
                if (!dir.equals(own)) {
                    try {
                        sweepOne(dir, uid, now, trace);
                    } catch (IOException | RuntimeException leaveIt) {
                        trace.say("left " + dir + ": " + leaveIt);
                    }
                }
            }
        } catch (IOException | RuntimeException leaveAll) {
            trace.say("swept nothing in " + base + ": " + leaveAll);
        }
    }

    private static void sweepOne(Path dir, Object uid, Instant now, NativeLibrary.Trace trace) throws IOException {
        BasicFileAttributes attributes = Files.readAttributes(dir, BasicFileAttributes.class,
                LinkOption.NOFOLLOW_LINKS);
        if (!attributes.isDirectory()) {
            return;
        }
        if (uid != null && !uid.equals(Files.getAttribute(dir, "unix:uid", LinkOption.NOFOLLOW_LINKS))) {
            return;
        }
        FileTime touched = attributes.lastModifiedTime();
        if (touched.toInstant().isAfter(now.minus(LEFTOVER_AGE))) {
            trace.say("left " + dir + ": touched at " + touched + ", it may belong to a run that is starting");
            return;
        }
        // A DLL that a live process has loaded cannot be deleted: then the
        // directory is that process's, and stays.
        try {
            Files.deleteIfExists(dir.resolve(System.mapLibraryName(NativeLibrary.NAME)));
        } catch (IOException inUse) {
            trace.say("left " + dir + ": its library is in use (" + inUse + ")");
            return;
        }
        deleteContents(dir);
        Files.deleteIfExists(dir);
        trace.say("swept " + dir + ", untouched since " + touched);
    }

    /** Deletes the files and links in dir; links go, their targets stay. */
    private static void deleteContents(Path dir) throws IOException {
        try (DirectoryStream<Path> files = Files.newDirectoryStream(dir)) {
            for (Path file : files) {
                BasicFileAttributes attributes = Files.readAttributes(file, BasicFileAttributes.class,
                        LinkOption.NOFOLLOW_LINKS);
                if (!attributes.isDirectory()) {
                    Files.deleteIfExists(file);
                }
            }
        }
    }
}
