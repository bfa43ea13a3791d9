// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.Path;
import java.util.Locale;

/** The words of a failed load: its causes as a user can act on them, and the remedies that fit them. */
final class LoadFailures {
    static final String NAME_A_LIBRARY = "Name a " + NativeLibrary.FILE_NAME + " built for this system with -D"
            + NativeLibrary.LIBRARY_PROPERTY + "=FILE, or put its directory on java.library.path";
    static final String SET_TMPDIR = "Set -D" + NativeLibrary.TMPDIR_PROPERTY + " to a directory that exists, that"
            + " this user owns and may write to, and from which libraries may be loaded (not mounted noexec), or set -D"
            + NativeLibrary.LIBRARY_PROPERTY + " to a library file of your own";
    static final String OWN_LIBRARY = "-D" + NativeLibrary.LIBRARY_PROPERTY + " to a library file of your own";

    static final String GRANT_ACCESS = "Grant it with --enable-native-access=ALL-UNNAMED where the jar is"
            + " on the class path, --enable-native-access=" + NativeLibrary.PACKAGE + " where it is on the module path,"
            + " or the manifest attribute Enable-Native-Access: ALL-UNNAMED of an executable jar that java -jar starts";

    static final String REPLACE_JAR = "Replace the jar with an intact copy";

    private LoadFailures() {}

    /** Why System.load was refused where this JVM denies native access (JDK 24 on, --illegal-native-access=deny). */
    static String denied(Throwable e) {
        return "this JVM denies it native access (" + e + ")";
    }

    /**
     * The dynamic loader's message, without the file's path that the JVM and the loader each put before it:
     * "PATH: " from the JVM and glibc, "Error loading shared library PATH: " from musl.
     */
    static String loaderMessage(Throwable e, Path file) {
        String message = String.valueOf(e.getMessage());
        String glibc = file + ": ";
        String musl = "Error loading shared library " + glibc;
        while (message.startsWith(glibc) || message.startsWith(musl)) {
            message = message.substring((message.startsWith(musl) ? musl : glibc).length());
        }
        return message;
    }

    /** Why a library could not be put on disk, in words a user can act on. */
    static String whyNotExtracted(IOException e) {
        String reason = e instanceof FileSystemException ? String.valueOf(((FileSystemException) e).getReason()) : "";
        String file = e instanceof FileSystemException ? String.valueOf(((FileSystemException) e).getFile()) : "";
        return e instanceof NoSuchFileException && file.indexOf('\ufffd') >= 0 ? "there is no such directory: its name"
                + " holds U+FFFD, which stands for bytes that file names here, in " + System.getProperty(
                "sun.jnu.encoding") + ", cannot hold, so no directory of that name can be given. Rename it, or name"
                + " another"
                : e instanceof NoSuchFileException ? "the directory does not exist"
                : e instanceof NotDirectoryException ? "it is not a directory"
                : e instanceof AccessDeniedException ? "this user may not write to it (" + e + ")"
                : reason.toLowerCase(Locale.ROOT).contains("read-only") ? "it is on a read-only file system (" + e + ")"
                : e instanceof FileSystemException ? e.toString() : e.getMessage();
    }

    /**
     * The remedy that fits why the copy did not load, worked out while it is
     * there: a glibc older than it needs, as the dynamic loader says; a path
     * that this system cannot open; or a base on a noexec mount, which makes
     * the copy, made executable, read as not executable.
     */
    static String remedy(Path copy, String message, String into) {
        int at = message.indexOf(": version `GLIBC_");
        if (at > 0 && message.indexOf('\'', at) > 0) {
            String present = glibcVersion(Path.of(message.substring(message.lastIndexOf(' ', at) + 1, at)));
            return "That library needs glibc " + message.substring(at + 17, message.indexOf('\'', at)) + ", and this"
                    + " system has " + (present == null ? "an older one" : "glibc " + present) + ". " + NAME_A_LIBRARY;
        }
        try {
            copy.toRealPath();
        } catch (IOException e) {
            return "Its path, " + copy.toString().length() + " characters long, cannot be opened (" + (e instanceof
                    FileSystemException ? ((FileSystemException) e).getReason() : e) + "): set -D"
                    + NativeLibrary.TMPDIR_PROPERTY + " to a directory with a shorter path, or " + OWN_LIBRARY;
        }
        return File.separatorChar == '/' && !Files.isExecutable(copy) ? "The directory " + into + " is on a file"
                + " system mounted noexec: set -D" + NativeLibrary.TMPDIR_PROPERTY + " to a directory from which"
                + " libraries may be loaded, or " + OWN_LIBRARY : NAME_A_LIBRARY;
    }

    /** The version in the banner that glibc keeps in its C library ("release version 2.36."), or null. */
    static String glibcVersion(Path libc) {
        try {
            String text = new String(Files.readAllBytes(libc), StandardCharsets.ISO_8859_1);
            int start = text.indexOf("release version ") + 16;
            int end = start;
            while (start >= 16 && (Character.isDigit(text.charAt(end)) || text.charAt(end) == '.')) {
                end++;
            }
            String version = text.substring(start, text.charAt(end - 1) == '.' ? end - 1 : end);
            return start >= 16 && version.indexOf('.') > 0 ? version : null;
        } catch (IOException | RuntimeException unreadable) {
            return null;
        }
    }
}
