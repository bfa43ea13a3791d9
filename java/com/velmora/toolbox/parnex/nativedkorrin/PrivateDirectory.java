// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.Closeable;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.SeekableByteChannel;
import java.nio.file.AccessDeniedException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.SecureDirectoryStream;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributeView;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.Map;
import java.util.Random;
import java.util.Set;

/**
 * A class loader's private directory for the extracted library, a prefix and
 * digits under a base that {@link PosixTrust} or {@link WindowsTrust} has
 * checked before anything is made in it; and the sweep of what runs that are
 * gone left there. The base is resolved to its real path once, and only that
 * path is used after. The directory is written and emptied through a handle
 * on it where the JDK has one (POSIX), and no deletion follows a link. The
 * sweep takes only what the loader makes: a directory of this uid, of the
 * loader's name, holding at most the library file.
 */
final class PrivateDirectory {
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

    private static final boolean POSIX = File.separatorChar == '/';
    private static final int OWNER_ONLY = 0700;
    /** Set.of, not EnumSet, whose first use starts the JDK's reflection. */
    private static final Set<PosixFilePermission> PRIVATE = Set.of(PosixFilePermission.OWNER_READ,
            PosixFilePermission.OWNER_WRITE, PosixFilePermission.OWNER_EXECUTE);
    private static final FileAttribute<?>[] MADE_PRIVATE = POSIX
            ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(PRIVATE)} : new FileAttribute<?>[0];

    private final Path path;
    /** The library's file name, which goes first when a directory is removed. */
    private final String library;
    /** Whether the umask took rights from the owner of what is made here, which are then given back. */
    private boolean umaskTookOwnerRights;
    /** Handles on the base and on this directory, where the JDK has them (POSIX); else null. */
    private SecureDirectoryStream<Path> baseHandle;
    private SecureDirectoryStream<Path> handle;

    private PrivateDirectory(Path path, String library) {
        this.path = path;
        this.library = library;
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
    static PrivateDirectory create(Path configured, String prefix, String library, Trace trace) throws IOException {
        Path base = configured.toRealPath();
        if (!Files.isDirectory(base)) {
            throw new NotDirectoryException(configured.toString());
        }
        int uid = POSIX ? PosixTrust.uid() : -1;
        UserPrincipal me = POSIX ? null : WindowsTrust.user(base);
        Set<UserPrincipal> trusted = null;
        if (POSIX) {
            PosixTrust.check(base, uid, null);
        } else {
            trusted = WindowsTrust.check(base, me);
        }
        PrivateDirectory made = null;
        for (Random random = new Random(); made == null; ) {
            try {
                made = new PrivateDirectory(Files.createDirectory(base.resolve(prefix
                        + Long.toUnsignedString(random.nextLong())), MADE_PRIVATE), library);
            } catch (FileAlreadyExistsException taken) {
                // Another name.
            } catch (NoSuchFileException noneHere) { // the base exists: its file system makes no directories
                throw new IOException("its file system makes no directories (" + noneHere + ")", noneHere);
            }
        }
        try {
            if (POSIX) {
                // A umask such as 0777 takes rights that the owner needs. No one else can rename this entry of a
                // checked base, so its path is still the directory just made.
                made.umaskTookOwnerRights = made.restoreOwnerRights(made.path);
                DirectoryStream<Path> opened;
                try {
                    opened = Files.newDirectoryStream(base);
                } catch (AccessDeniedException e) {
                    throw new IOException("this user may write to it but not read it (" + e + "), and the loader"
                            + " must read it to work in it through a handle", e);
                }
                made.baseHandle = (SecureDirectoryStream<Path>) opened;
                made.handle = made.baseHandle.newDirectoryStream(made.path.getFileName(), LinkOption.NOFOLLOW_LINKS);
                String wrong = notTheOneMade(Files.readAttributes(made.path, "unix:uid,mode,fileKey",
                        LinkOption.NOFOLLOW_LINKS), made.handle.getFileAttributeView(BasicFileAttributeView.class)
                        .readAttributes().fileKey(), uid);
                if (wrong != null) {
                    throw new IOException(made.path + " is not the private directory that this run made: " + wrong);
                }
            } else {
                WindowsTrust.makePrivate(made.path, me, trusted);
            }
        } catch (IOException | RuntimeException e) {
            made.remove();
            throw e;
        }
        trace.add("made " + made.path);
        made.sweep(prefix, uid, trace);
        return made;
    }

    /**
     * Why the directory that the handle holds is not the one made, or null:
     * the path's and the handle's file keys must be one, and the path must
     * show a directory of this uid that only its owner may use. Mode bits,
     * not permissions(), whose sets start the JDK's reflection on JDK 25.
     */
    static String notTheOneMade(Map<String, Object> named, Object heldKey, int uid) {
        int mode = (Integer) named.get("mode") & 07777;
        return !heldKey.equals(named.get("fileKey")) ? "the handle holds another directory"
                : !named.get("uid").equals(uid) ? "it belongs to uid " + named.get("uid")
                : mode != OWNER_ONLY ? "its mode is 0" + Integer.toOctalString(mode) : null;
    }

    /** Gives file, this run's own, its owner's rights alone where the umask took some; whether it did. */
    private boolean restoreOwnerRights(Path file) throws IOException {
        boolean took = ((Integer) Files.getAttribute(file, "unix:mode", LinkOption.NOFOLLOW_LINKS) & 07777)
                != OWNER_ONLY;
        if (took) {
            Files.setAttribute(file, "unix:mode", OWNER_ONLY);
        }
        return took;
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
        try (SeekableByteChannel out = handle != null ? handle.newByteChannel(Path.of(library), options, MADE_PRIVATE)
                : Files.newByteChannel(path.resolve(library), options, MADE_PRIVATE)) {
            for (int n; (limit < 0 || count <= limit) && (n = in.read(buffer)) > 0; count += n) {
                for (ByteBuffer bytes = ByteBuffer.wrap(buffer, 0, n); bytes.hasRemaining(); ) {
                    out.write(bytes);
                }
            }
        }
        if (umaskTookOwnerRights) { // from the copy as from its directory
            try {
                handle.getFileAttributeView(Path.of(library), PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS)
                        .setPermissions(PRIVATE);
            } catch (AccessDeniedException unreadable) { // a JDK that opens the file to change it, where the umask
                restoreOwnerRights(path.resolve(library)); // took even reading: by its path, in this user's directory
            }
        }
        return count;
    }

    /** After the load: removes copy and directory where the OS lets a loaded library go, else keeps both. */
    void loaded(Trace trace) {
        try {
            if (handle != null) {
                handle.deleteFile(Path.of(library));
                baseHandle.deleteDirectory(path.getFileName());
            } else {
                Files.delete(path.resolve(library));
                Files.delete(path);
            }
            trace.add("removed " + path + " (the loaded copy stays mapped)");
        } catch (IOException inUse) {
            trace.add("kept " + path + ": the OS does not let a loaded library be deleted");
        } finally {
            closeHandles();
        }
    }

    /** Deletes the directory and what is in it, then closes the handles; best effort: a later run removes the rest. */
    void remove() {
        try {
            delete(path);
        } catch (IOException | RuntimeException bestEffort) {
            // A later run removes what is left.
        } finally {
            closeHandles();
        }
    }

    private void closeHandles() {
        for (Closeable open : new Closeable[] {handle, baseHandle}) {
            try {
                if (open != null) {
                    open.close();
                }
            } catch (IOException alreadyGone) {
                // Nothing more to release.
            }
        }
    }

    /**
     * Removes every directory in the base but this one that the loader left:
     * of its name ({@link #isLoaderName}), a real directory, of this uid
     * where the OS tells (POSIX), untouched for LEFTOVER_MINUTES, holding at
     * most the library file. Entries of any other name cost no system call.
     * Where group or others may add entries, it reads SHARED_BASE_ENTRIES of
     * them at most, and looks at SHARED_BASE_CANDIDATES, so that what they
     * plant cannot make a load slow.
     */
    private void sweep(String prefix, int uid, Trace trace) {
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
                if (!entry.getFileName().toString().equals(library) || !(baseHandle != null
                        ? ((SecureDirectoryStream<Path>) entries).getFileAttributeView(entry.getFileName(),
                                BasicFileAttributeView.class, LinkOption.NOFOLLOW_LINKS).readAttributes()
                                .isRegularFile()
                        : Files.isRegularFile(entry, LinkOption.NOFOLLOW_LINKS))) {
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
}
