package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Why a Linux library did not load, read from what the system states rather
 * than from the loader's error text, which is localised: the glibc versions
 * that the library's ELF header asks for against those that the process's own
 * C library defines, and the mount flags of the directory it lies in.
 */
final class LoadDiagnosis {
    private static final int SHT_GNU_VERDEF = 0x6ffffffd;
    private static final int SHT_GNU_VERNEED = 0x6ffffffe;
    private static final String GLIBC = "GLIBC_";
    /** The C library's file name before glibc 2.34, which carries its version. */
    private static final Pattern VERSIONED_LIBC = Pattern.compile("libc-(\\d+\\.\\d+)\\.so");

    private LoadDiagnosis() {}

    /** The highest GLIBC_ version that the ELF file needs, such as "2.34", or null if it needs none or is no ELF. */
    static String glibcNeeded(Path elf) {
        try {
            return highestGlibc(Files.readAllBytes(elf), SHT_GNU_VERNEED);
        } catch (IOException e) {
            return null;
        }
    }

    /**
     * The version of the glibc that runs this process, such as "2.31", or null
     * where there is none to be found (not Linux, or not glibc). Read from the
     * mapped C library's file name where it carries the version (before 2.34),
     * else from the banner that glibc keeps in it ("release version 2.36."),
     * else from the newest symbol version it defines, which can lag behind: a
     * release that adds no symbols adds no version.
     */
    static String glibcOfThisProcess() {
        Path libc = mappedLibc();
        if (libc == null) {
            return null;
        }
        Matcher named = VERSIONED_LIBC.matcher(libc.getFileName().toString());
        if (named.matches()) {
            return named.group(1);
        }
        byte[] bytes;
        try {
            bytes = Files.readAllBytes(libc);
        } catch (IOException e) {
            return null;
        }
        Matcher banner = Pattern.compile("release version (\\d+\\.\\d+)\\.")
                .matcher(new String(bytes, StandardCharsets.ISO_8859_1));
        return banner.find() ? banner.group(1) : highestGlibc(bytes, SHT_GNU_VERDEF);
    }

    /** Whether the directory lies on a mount whose flags include noexec, or null where that cannot be read. */
    static Boolean onNoexecMount(Path directory) {
        List<String> mounts;
        String path;
        try {
            mounts = Files.readAllLines(Path.of("/proc/self/mountinfo"));
            path = directory.toRealPath().toString();
        } catch (IOException | RuntimeException e) {
            return null;
        }
        String best = null;
        boolean noexec = false;
        for (String line : mounts) {
            // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT MOUNT-OPTIONS ...
            String[] fields = line.split(" ");
            if (fields.length < 6) {
                continue;
            }
            String point = unescape(fields[4]);
            boolean contains = path.equals(point) || point.equals("/")
                    || path.startsWith(point.endsWith("/") ? point : point + "/");
            // The last of equal mount points is the one on top.
            if (contains && (best == null || point.length() >= best.length())) {
                best = point;
                noexec = List.of(fields[5].split(",")).contains("noexec");
            }
        }
        return noexec;
    }

    /** -1, 0 or 1 as dotted version a is below, equal to or above b. */
    static int compareVersions(String a, String b) {
        String[] x = a.split("\\.");
        String[] y = b.split("\\.");
        for (int i = 0; i < Math.max(x.length, y.length); i++) {
            int p = i < x.length ? Integer.parseInt(x[i]) : 0;
            int q = i < y.length ? Integer.parseInt(y[i]) : 0;
            if (p != q) {
                return p < q ? -1 : 1;
            }
        }
        return 0;
    }

    /** mountinfo writes space, tab, newline and backslash as three octal digits. */
    private static String unescape(String field) {
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < field.length(); i++) {
            char c = field.charAt(i);
            if (c == '\\' && i + 3 < field.length()) {
                try {
                    out.append((char) Integer.parseInt(field.substring(i + 1, i + 4), 8));
                    i += 3;
                    continue;
                } catch (NumberFormatException notOctal) {
                    // Kept as it stands.
                }
            }
            out.append(c);
        }
        return out.toString();
    }

    /** The C library file that this process has mapped, from /proc/self/maps. */
    private static Path mappedLibc() {
        try {
            for (String line : Files.readAllLines(Path.of("/proc/self/maps"))) {
                int slash = line.indexOf('/');
                if (slash < 0) {
                    continue;
                }
                Path file = Path.of(line.substring(slash));
                String name = file.getFileName().toString();
                if (name.equals("libc.so.6") || VERSIONED_LIBC.matcher(name).matches()) {
                    return file;
                }
            }
        } catch (IOException | RuntimeException e) {
            // Not Linux, or no /proc.
        }
        return null;
    }

    /**
     * The highest GLIBC_ version named in the 64-bit little-endian ELF file's
     * section of the given type: version needs (verneed) or definitions
     * (verdef). Null for anything else, or for a malformed file.
     */
    private static String highestGlibc(byte[] file, int sectionType) {
        ByteBuffer elf;
        try {
            elf = ByteBuffer.wrap(file).order(ByteOrder.LITTLE_ENDIAN);
            if (elf.limit() < 64 || elf.getInt(0) != 0x464c457f || elf.get(4) != 2 || elf.get(5) != 1) {
                return null;
            }
            long sectionTable = elf.getLong(0x28);
            int entrySize = Short.toUnsignedInt(elf.getShort(0x3a));
            int count = Short.toUnsignedInt(elf.getShort(0x3c));
            String highest = null;
            for (int i = 0; i < count; i++) {
                int header = Math.toIntExact(sectionTable + (long) i * entrySize);
                if (elf.getInt(header + 4) != sectionType) {
                    continue;
                }
                int offset = Math.toIntExact(elf.getLong(header + 0x18));
                int link = elf.getInt(header + 0x28);
                int entries = elf.getInt(header + 0x2c);
                int strings = Math.toIntExact(elf.getLong(
                        Math.toIntExact(sectionTable + (long) link * entrySize) + 0x18));
                for (String name : sectionType == SHT_GNU_VERNEED ? needNames(elf, offset, entries, strings)
                        : definitionNames(elf, offset, entries, strings)) {
                    if (name.startsWith(GLIBC) && name.substring(GLIBC.length()).matches("\\d+(\\.\\d+)*")) {
                        String version = name.substring(GLIBC.length());
                        if (highest == null || compareVersions(version, highest) > 0) {
                            highest = version;
                        }
                    }
                }
            }
            return highest;
        } catch (RuntimeException malformed) {
            return null;
        }
    }

    /** Elf64_Verneed entries, each with its chain of Elf64_Vernaux names. */
    private static List<String> needNames(ByteBuffer elf, int offset, int entries, int strings) {
        List<String> names = new ArrayList<>();
        int need = offset;
        for (int n = 0; n < entries; n++) {
            int aux = need + elf.getInt(need + 8);
            for (int a = 0, count = Short.toUnsignedInt(elf.getShort(need + 2)); a < count; a++) {
                names.add(string(elf, strings + elf.getInt(aux + 8)));
                aux += elf.getInt(aux + 12);
            }
            int next = elf.getInt(need + 12);
            if (next == 0) {
                break;
            }
            need += next;
        }
        return names;
    }

    /** Elf64_Verdef entries; the first Elf64_Verdaux of each holds its name. */
    private static List<String> definitionNames(ByteBuffer elf, int offset, int entries, int strings) {
        List<String> names = new ArrayList<>();
        int def = offset;
        for (int n = 0; n < entries; n++) {
            int aux = def + elf.getInt(def + 12);
            names.add(string(elf, strings + elf.getInt(aux)));
            int next = elf.getInt(def + 16);
            if (next == 0) {
                break;
            }
            def += next;
        }
        return names;
    }

    private static String string(ByteBuffer elf, int at) {
        int end = at;
        while (elf.get(end) != 0) {
            end++;
        }
        byte[] bytes = new byte[end - at];
        ByteBuffer view = elf.duplicate();
        view.position(at);
        view.get(bytes);
        return new String(bytes, StandardCharsets.US_ASCII);
    }
}
