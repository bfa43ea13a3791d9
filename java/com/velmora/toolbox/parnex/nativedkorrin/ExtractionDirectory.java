package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.IOException;
import java.io.InputStream;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.ThreadLocalRandom;

/**
 * One JVM's private directory for the extracted library, named
 * {@code pnxprocess-*} under a base directory, and the clean-up of the
 * directories that earlier runs left there.
 *
 * <p>Each directory holds a lock file, {@code .lock}, that its owner locks for
 * as long as it needs the directory; the OS drops the lock when the process
 * ends, however it ends. A directory whose lock can be taken belongs to a run
 * that is gone (or to one that has not locked it yet, which then starts again
 * with a new directory). Owners and sweepers open the lock file the same way,
 * creating it if it is missing. A sweeper that holds the lock renames the
 * directory away before it deletes anything, so a lock file is never deleted
 * under a live directory's name, and an owner who finds its directory gone
 * once it has the lock knows it lost it.
 *
 * <p>The owner never opens its own lock file a second time: on POSIX systems
 * closing any descriptor of a file drops the process's locks on it.
 */
final class ExtractionDirectory {
    static final String PREFIX = NativeLibrary.NAME + "-";
    static final String LOCK_NAME = ".lock";

    // Owners and sweepers all lock this same byte of the lock file.
    private static final long LOCK_POSITION = 1 << 16;
    private static final int ATTEMPTS = 5;
    private static final boolean UNIX = FileSystems.getDefault().supportedFileAttributeViews().contains("unix");

    /** Locks of directories that stay for the life of the JVM, kept from the collector. */
    private static final List<FileChannel> RETAINED = Collections.synchronizedList(new ArrayList<>());

    /** The base directory belongs to a user other than this one and root. */
    static final class ForeignOwnerException extends IOException {
        private static final long serialVersionUID = 1L;

        ForeignOwnerException(String message) {
            super(message);
        }
    }

    private final Path path;
    private final FileChannel channel;

    private ExtractionDirectory(Path path, FileChannel channel) {
        this.path = path;
        this.channel = channel;
    }

    Path path() {
        return path;
    }

    /**
     * Makes and locks a new private directory under {@code base}, then removes
     * what earlier runs that are gone left there. Throws if {@code base} is not
     * a directory this user may write to, or belongs to another user than this
     * one or root (who could then swap the library before it is loaded).
     */
    static ExtractionDirectory create(Path base) throws IOException {
        if (!Files.isDirectory(base)) {
            throw new NoSuchFileException(base.toString());
        }
        ExtractionDirectory own = null;
        for (int attempt = 0; own == null && attempt < ATTEMPTS; attempt++) {
            own = tryCreate(base);
        }
        if (own == null) {
            throw new IOException("its pnxprocess-* directories were removed by another process " + ATTEMPTS
                    + " times in a row");
        }
        Object uid = null;
        try {
            if (UNIX) {
                uid = Files.getAttribute(own.path, "unix:uid", LinkOption.NOFOLLOW_LINKS);
                Object baseUid = Files.getAttribute(base, "unix:uid");
                if (!baseUid.equals(uid) && !baseUid.equals(0)) {
                    throw new ForeignOwnerException("the directory belongs to user "
                            + Files.getOwner(base).getName() + ", who could replace the library before it is loaded");
                }
            }
        } catch (IOException | RuntimeException e) {
            own.remove();
            throw e;
        }
        sweep(base, own.path, uid);
        return own;
    }

    private static ExtractionDirectory tryCreate(Path base) throws IOException {
        Path dir = UNIX
                ? Files.createTempDirectory(base, PREFIX,
                        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")))
                // Elsewhere the user's own temporary directory already keeps other users out.
                : Files.createTempDirectory(base, PREFIX);
        FileChannel channel;
        try {
            channel = openLock(dir);
        } catch (NoSuchFileException sweptAway) {
            return null;
        }
        try {
            channel.lock(LOCK_POSITION, 1, false);
            // A sweeper that had the lock first has renamed the directory away.
            if (Files.isDirectory(dir, LinkOption.NOFOLLOW_LINKS)) {
                return new ExtractionDirectory(dir, channel);
            }
        } catch (IOException | RuntimeException e) {
            channel.close();
            throw e;
        }
        channel.close();
        return null;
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
     * After the library is loaded: removes the directory where the OS lets a
     * loaded library go (POSIX), and otherwise (Windows) keeps it locked for
     * the life of the JVM, for the first run after this one to remove.
     */
    void loaded(Path library) {
        try {
            Files.delete(library);
        } catch (IOException inUse) {
            RETAINED.add(channel);
            return;
        }
        remove();
    }

    /** Deletes the directory and everything in it, then drops the lock. */
    void remove() {
        deleteLocked(path, channel);
    }

    /**
     * Deletes a directory whose lock this channel holds: its files, then its
     * lock file, then (the lock dropped) the directory itself. Best effort:
     * whatever is left, a later run removes.
     */
    private static void deleteLocked(Path dir, FileChannel channel) {
        try {
            deleteContents(dir);
            Files.deleteIfExists(dir.resolve(LOCK_NAME));
        } catch (IOException | RuntimeException bestEffort) {
            // A later run removes what is left.
        }
        try {
            channel.close();
        } catch (IOException ignored) {
            // Closing only drops the lock.
        }
        try {
            Files.deleteIfExists(dir);
        } catch (IOException | RuntimeException bestEffort) {
            // Not empty or still in use: a later run removes it.
        }
    }

    /**
     * Removes every {@code pnxprocess-*} directory under {@code base} whose
     * lock can be taken, other than {@code own}. Looks only at real
     * directories of this user ({@code uid}, where the OS has one), never
     * follows a link, and never fails the load.
     */
    static void sweep(Path base, Path own, Object uid) {
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(base, PREFIX + "*")) {
            for (Path dir : entries) {
                if (!dir.equals(own)) {
                    try {
                        sweepOne(dir, uid);
                    } catch (IOException | RuntimeException leaveIt) {
                        // In use, not ours, or gone already.
                    }
                }
            }
        } catch (IOException | RuntimeException leaveAll) {
            // The load does not depend on the clean-up.
        }
    }

    private static void sweepOne(Path dir, Object uid) throws IOException {
        BasicFileAttributes attributes = Files.readAttributes(dir, BasicFileAttributes.class,
                LinkOption.NOFOLLOW_LINKS);
        if (!attributes.isDirectory()) {
            return;
        }
        if (uid != null && !uid.equals(Files.getAttribute(dir, "unix:uid", LinkOption.NOFOLLOW_LINKS))) {
            return;
        }
        try (FileChannel channel = openLock(dir)) {
            FileLock lock;
            try {
                lock = channel.tryLock(LOCK_POSITION, 1, false);
            } catch (OverlappingFileLockException heldInThisJvm) {
                return;
            }
            if (lock == null) {
                return;
            }
            // Renamed first, so that no one can mistake the directory for a
            // live one again: its lock file is never deleted under its name.
            Path doomed = dir.resolveSibling(
                    dir.getFileName() + "-gone-" + Long.toUnsignedString(ThreadLocalRandom.current().nextLong()));
            Files.move(dir, doomed, StandardCopyOption.ATOMIC_MOVE);
            deleteLocked(doomed, channel);
        }
    }

    /** Deletes the files and links in dir, but for its lock; links go, their targets stay. */
    private static void deleteContents(Path dir) throws IOException {
        try (DirectoryStream<Path> files = Files.newDirectoryStream(dir)) {
            for (Path file : files) {
                if (file.getFileName().toString().equals(LOCK_NAME)) {
                    continue;
                }
                BasicFileAttributes attributes = Files.readAttributes(file, BasicFileAttributes.class,
                        LinkOption.NOFOLLOW_LINKS);
                if (!attributes.isDirectory()) {
                    Files.deleteIfExists(file);
                }
            }
        }
    }

    private static FileChannel openLock(Path dir) throws IOException {
        return FileChannel.open(dir.resolve(LOCK_NAME), StandardOpenOption.CREATE, StandardOpenOption.READ,
                StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS);
    }
}
