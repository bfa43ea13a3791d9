// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.zip.CRC32;
import java.util.zip.CheckedInputStream;

/**
 * Reads the version built into a native library from its bytes as they
 * pass: build_identity.cpp puts it after the what(1) marker "@(#)pnxprocess
 * ", in the array that the export pnxprocess_version points into. Reading
 * the bytes needs no export and no native method of its own, and works
 * alike for ELF and PE files. It happens when the version is first asked
 * for, so that the load pays nothing for it ({@link Source}).
 */
final class NativeVersion extends FilterInputStream {
    private static final byte[] MARKER = {'@', '(', '#', ')', 'p', 'n', 'x', 'p', 'r', 'o', 'c', 'e', 's', 's', ' '};
    /** Longer text after the marker is not a version. */
    private static final int LONGEST = 64;

    /** Bytes of the marker matched so far; past its length, the version's characters follow. */
    private int matched;
    private final StringBuilder text = new StringBuilder();
    private String found;

    NativeVersion(InputStream in) {
        super(in);
    }

    /**
     * Where a loaded library's bytes can be read again: the file loaded, which
     * stays where it was, or the jar's entry whose copy was loaded and then
     * removed, with the CRC-32 of that copy, so that an entry changed since
     * gives no version rather than another's.
     */
    static final class Source {
        private final Path file;
        private final String entry;
        private final long crc;

        private Source(Path file, String entry, long crc) {
            this.file = file;
            this.entry = entry;
            this.crc = crc;
        }

        static Source file(Path file) {
            return new Source(file, null, 0);
        }

        static Source entry(String entry, long crc) {
            return new Source(null, entry, crc);
        }

        /** The version in the bytes, or null where they hold none, cannot be read, or are not the bytes loaded. */
        String version() {
            try (InputStream in = file != null ? Files.newInputStream(file) : NativeLibrary.openBundled(entry)) {
                if (in == null) {
                    return null;
                }
                NativeVersion scan = new NativeVersion(in);
                CheckedInputStream checked = new CheckedInputStream(scan, new CRC32());
                byte[] buffer = new byte[8192];
                while ((file == null || scan.found == null) && checked.read(buffer, 0, buffer.length) > 0) {
                    // scanned as read; the jar's entry to its end, for its CRC-32
                }
                return file != null || checked.getChecksum().getValue() == crc ? scan.found : null;
            } catch (IOException | RuntimeException unreadable) {
                return null;
            }
        }
    }

    /** The first version that the bytes read so far hold, or null. */
    String found() {
        return found;
    }

    @Override
    public int read() throws IOException {
        int c = super.read();
        if (c >= 0 && found == null) {
            take((byte) c);
        }
        return c;
    }

    @Override
    public int read(byte[] buffer, int offset, int length) throws IOException {
        int n = super.read(buffer, offset, length);
        for (int i = offset, end = offset + Math.max(n, 0); i < end && found == null; i++) {
            // Most bytes start no marker: skip them without a call.
            if (matched != 0 || buffer[i] == '@') {
                take(buffer[i]);
            }
        }
        return n;
    }

    private void take(byte c) {
        if (matched < MARKER.length) {
            matched = c == MARKER[matched] ? matched + 1 : c == '@' ? 1 : 0; // '@' is nowhere else in the marker
        } else if (c == 0 && text.length() > 0) {
            found = text.toString();
        } else if ((c >= '0' && c <= '9' || c == '.' || c >= 'A' && c <= 'Z' || c >= 'a' && c <= 'z' || c == '-')
                && text.length() < LONGEST) {
            text.append((char) c);
        } else {
            text.setLength(0);
            matched = c == '@' ? 1 : 0;
        }
    }
}
