// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

/**
 * What one try to load the library came to: where it loaded from, or a
 * failure of a kind, with what was tried, why it failed (or null), what to
 * do (or null) and the error below (or null). The kind, never the text,
 * decides whether java.library.path is tried after it.
 */
final class Attempt {
    enum Kind {
        LOADED,
        /** This system's set-up refused it (the base, /proc): the user must act, and a library elsewhere is no fix. */
        SETUP,
        /** The JVM denies native access: no other library would load either. */
        DENIED,
        /** The jar's copy is damaged. */
        DAMAGED,
        /** A library was there, and the dynamic loader refused it. */
        NOT_LOADED,
        /** There was no library to load. */
        NOT_FOUND
    }

    final Kind kind;
    /** What was tried; for LOADED, the file, or "java.library.path" where the VM found it there. */
    final String what;
    final String why;
    final String remedy;
    final Throwable cause;
    /** The try of java.library.path that failed after this one, or null. */
    final Attempt then;
    /** For LOADED, where the library's bytes can be read again for its version, or null. */
    final NativeVersion.Source bytes;

    Attempt(Kind kind, String what, String why, String remedy, Throwable cause) {
        this(kind, what, why, remedy, cause, null, null);
    }

    private Attempt(Kind kind, String what, String why, String remedy, Throwable cause, Attempt then,
            NativeVersion.Source bytes) {
        this.kind = kind;
        this.what = what;
        this.why = why;
        this.remedy = remedy;
        this.cause = cause;
        this.then = then;
        this.bytes = bytes;
    }

    static Attempt loaded(String from, NativeVersion.Source bytes) {
        return new Attempt(Kind.LOADED, from, null, null, null, null, bytes);
    }

    /** Whether a library on java.library.path may do where this one did not: the jar's is missing or unusable. */
    boolean triesLibraryPath() {
        return kind == Kind.NOT_FOUND || kind == Kind.DAMAGED || kind == Kind.NOT_LOADED;
    }

    /** This failure, with the failed try of java.library.path after it. */
    Attempt then(Attempt libraryPath) {
        return new Attempt(kind, what, why, remedy, cause, libraryPath, null);
    }

    /** The one error of this failure: its message, then why java.library.path failed too; their causes. */
    UnsatisfiedLinkError error() {
        StringBuilder message = new StringBuilder(what);
        message.append(why == null ? "" : ": ").append(why == null ? "" : why);
        message.append(remedy == null ? "" : ". ").append(remedy == null ? "" : remedy);
        if (then != null) {
            message.append(". System.loadLibrary(\"" + NativeLibrary.NAME + "\") did not load one from"
                    + " java.library.path either: ").append(then.why);
        }
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message.toString());
        if (cause != null) {
            error.initCause(cause);
        }
        if (then != null && then.cause != null) {
            error.addSuppressed(then.cause);
        }
        return error;
    }
}
