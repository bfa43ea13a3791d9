// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.InvocationTargetException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Collections;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.jar.JarOutputStream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The library jar as a shading tool relocates it: every name of the package,
 * with slashes or dots, in class files (string constants included) and in
 * resource paths, moved under another prefix.
 */
class RelocationTest {
    private static final String SLASHED = NativeLibrary.class.getPackageName().replace('.', '/');

    @TempDir
    Path tmp;

    /** Calls bytesAllocated of the library jar's classes relocated under prefix, in a class loader of their own. */
    private Object bytesAllocatedRelocatedTo(String prefix) throws Throwable {
        Path jar = relocate(Path.of(System.getProperty("pnx.test.libraryJar")), tmp.resolve("shaded.jar"), prefix);
        try (URLClassLoader loader = new URLClassLoader(new URL[] {jar.toUri().toURL()},
                ClassLoader.getPlatformClassLoader())) {
            String name = (prefix + SLASHED).replace('/', '.') + ".FreeableDirectByteBuffer";
            try {
                return Class.forName(name, true, loader).getMethod("bytesAllocated").invoke(null);
            } catch (InvocationTargetException e) {
                throw e.getCause();
            }
        }
    }

    @Test
    void relocatedPackageFailsAtFirstUseSayingToLeaveItOut() {
        String original = NativeLibrary.class.getPackageName();
        UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class, () -> bytesAllocatedRelocatedTo("shaded/"));
        assertEquals("pnxprocess's classes were relocated from " + original + " to shaded." + original + ", and its"
                + " natives cannot bind there: they are bound by their JNI names to " + original + ". Leave the"
                + " package " + original + " out of relocation in the shaded jar, its classes and its natives/"
                + " resources both (with maven-shade-plugin, <exclude>" + original + ".**</exclude> in the"
                + " <relocation>)", e.getMessage());
    }

    /** The control: the same rewriting that leaves the package where it is gives classes that work. */
    @Test
    void sameRewritingWithoutRelocationWorks() throws Throwable {
        assertEquals(0L, bytesAllocatedRelocatedTo(""));
    }

    private static Path relocate(Path source, Path target, String prefix) throws IOException {
        try (JarFile in = new JarFile(source.toFile());
                JarOutputStream out = new JarOutputStream(Files.newOutputStream(target))) {
            for (JarEntry entry : Collections.list(in.entries())) {
                if (entry.isDirectory() || entry.getName().endsWith("module-info.class")) {
                    continue;
                }
                byte[] bytes;
                try (InputStream stream = in.getInputStream(entry)) {
                    bytes = stream.readAllBytes();
                }
                String name = entry.getName().replace(SLASHED + "/", prefix + SLASHED + "/");
                out.putNextEntry(new JarEntry(name));
                out.write(name.endsWith(".class") ? relocateClass(bytes, prefix) : bytes);
                out.closeEntry();
            }
        }
        return target;
    }

    /** The class file with every UTF-8 constant that names the package, either way, rewritten. */
    private static byte[] relocateClass(byte[] bytes, String prefix) throws IOException {
        DataInputStream in = new DataInputStream(new ByteArrayInputStream(bytes));
        ByteArrayOutputStream buffer = new ByteArrayOutputStream();
        DataOutputStream out = new DataOutputStream(buffer);
        out.writeInt(in.readInt());
        out.writeInt(in.readInt());
        int count = in.readUnsignedShort();
        out.writeShort(count);
        String dotted = SLASHED.replace('/', '.');
        for (int i = 1; i < count; i++) {
            int tag = in.readUnsignedByte();
            out.writeByte(tag);
            switch (tag) {
                case 1: // Utf8
                    out.writeUTF(in.readUTF().replace(SLASHED, prefix + SLASHED)
                            .replace(dotted, prefix.replace('/', '.') + dotted));
                    break;
                case 7: case 8: case 16: case 19: case 20: // Class, String, MethodType, Module, Package
                    out.writeShort(in.readUnsignedShort());
                    break;
                case 15: // MethodHandle
                    out.writeByte(in.readUnsignedByte());
                    out.writeShort(in.readUnsignedShort());
                    break;
                case 3: case 4: case 9: case 10: case 11: case 12: case 17: case 18:
                    out.writeInt(in.readInt());
                    break;
                case 5: case 6: // Long, Double: two entries
                    out.writeLong(in.readLong());
                    i++;
                    break;
                default:
                    throw new IOException("constant pool tag " + tag);
            }
        }
        in.transferTo(out);
        out.flush();
        return buffer.toByteArray();
    }
}
