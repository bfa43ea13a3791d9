// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.InputStream;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.stream.Stream;

/**
 * Child-JVM program: loads the classes from the jar args[0] in a class
 * loader of its own, as a web application would, makes one call, closes the
 * class loader, and says how many descriptors this process still holds on
 * the jar (Linux; -1 elsewhere) and whether the jar could then be deleted.
 * With args[1] "cached", it also reads the native as the JDK's jar cache
 * serves it, which holds the jar open: the control.
 */
public final class ClosedJarScenario {
    public static void main(String[] args) throws Exception {
        Path jar = Path.of(args[0]).toRealPath();
        try (URLClassLoader loader = new URLClassLoader(new URL[] {jar.toUri().toURL()},
                ClassLoader.getPlatformClassLoader())) {
            Class<?> processes = loader.loadClass(ProcessManipulation.class.getName());
            System.out.println("pid=" + processes.getMethod("getPID").invoke(null));
            if (args[1].equals("cached")) {
                try (InputStream in = loader.getResource(LoaderTest.nativeEntry()).openStream()) {
                    in.read();
                }
            }
        }
        long open = -1;
        Path fds = Path.of("/proc/self/fd");
        if (Files.isDirectory(fds)) {
            try (Stream<Path> each = Files.list(fds)) {
                open = each.filter(fd -> {
                    try {
                        return Files.readSymbolicLink(fd).toString().startsWith(jar.toString());
                    } catch (Exception gone) {
                        return false;
                    }
                }).count();
            }
        }
        System.out.println("openDescriptors=" + open);
        boolean deleted;
        try {
            deleted = Files.deleteIfExists(jar);
        } catch (java.io.IOException sharingViolation) {
            deleted = false;
        }
        System.out.println("deleted=" + deleted);
    }
}
