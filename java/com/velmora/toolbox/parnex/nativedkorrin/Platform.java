// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;

/** Which of the jar's folders serves this JVM: its OS, processor and C library. */
final class Platform {
    private Platform() {}

    /**
     * The jar's folder for an OS and processor, such as linux-x86_64, or null where it carries none: the C
     * library (glibc or musl on Linux, msvcrt on Windows) and os.arch, looked up in the table that the build
     * makes from platforms.tsv.
     */
    static String folder(String osName, String osArch, boolean musl) {
        String libc = served(osName) ? osName.toLowerCase(Locale.ROOT).startsWith("linux") ? (musl ? "musl" : "glibc")
                : "msvcrt" : null;
        String arch = osArch.toLowerCase(Locale.ROOT);
        if (libc == null || arch.indexOf('|') >= 0 || arch.indexOf('=') >= 0) {
            return null; // the separators of the table
        }
        String folders = NativePlatforms.FOLDERS;
        String key = "|" + libc + " " + arch + "=";
        int at = folders.indexOf(key);
        return at < 0 ? null : folders.substring(at + key.length(), folders.indexOf('|', at + key.length()));
    }

    /** Linux and Windows, the systems whose process queries the library has. */
    static boolean served(String osName) {
        String os = osName.toLowerCase(Locale.ROOT);
        return os.startsWith("linux") || os.startsWith("windows");
    }

    /**
     * True when the program interpreter that the JVM's launcher names (its
     * ELF's PT_INTERP), or the launcher itself where it names none, is
     * musl's dynamic loader: /lib/ld-musl-ARCH.so.1, or the libc.so that this
     * name links to (Debian's musl). glibc's is ld-linux-*.so.N or ld*.so.N.
     */
    static boolean isMusl(String interpreter) {
        return interpreter.contains("/ld-musl-") || interpreter.endsWith("/libc.so");
    }

    /** The PT_INTERP path of an ELF file's first bytes, or null where they name none. */
    static String interpreter(byte[] head) {
        ByteBuffer elf = ByteBuffer.wrap(head).order(head.length > 5 && head[5] == 2 ? ByteOrder.BIG_ENDIAN
                : ByteOrder.LITTLE_ENDIAN);
        boolean wide = head.length > 4 && head[4] == 2;
        try {
            long table = wide ? elf.getLong(0x20) : Integer.toUnsignedLong(elf.getInt(0x1c));
            int size = Short.toUnsignedInt(elf.getShort(wide ? 0x36 : 0x2a));
            for (int i = 0, count = Short.toUnsignedInt(elf.getShort(wide ? 0x38 : 0x2c)); i < count; i++) {
                int header = Math.toIntExact(table + (long) i * size);
                if (elf.getInt(header) == 3) { // PT_INTERP
                    int at = Math.toIntExact(wide ? elf.getLong(header + 8)
                            : Integer.toUnsignedLong(elf.getInt(header + 4)));
                    int length = Math.toIntExact(wide ? elf.getLong(header + 32)
                            : Integer.toUnsignedLong(elf.getInt(header + 16)));
                    return new String(head, at, Math.max(0, length - 1), StandardCharsets.ISO_8859_1);
                }
            }
        } catch (RuntimeException beyondHead) {
            // Not an ELF, or its table lies past the bytes read.
        }
        return null;
    }

    /** Whether this process runs on musl, from its launcher's first 4 KiB; a launcher that names none is the loader. */
    static boolean onMusl() throws IOException {
        Path exe = Path.of("/proc/self/exe");
        byte[] head;
        try (InputStream in = Files.newInputStream(exe)) {
            head = in.readNBytes(4096);
        } catch (IOException e) {
            throw new PosixTrust.NoProc(exe.toString(), e);
        }
        String interpreter = interpreter(head);
        return isMusl(interpreter != null ? interpreter : "/" + Files.readSymbolicLink(exe).getFileName());
    }
}
