// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.net.URL;
import java.net.URLClassLoader;
import java.nio.ByteBuffer;
import java.nio.file.Path;

/**
 * Child-JVM program: loads the classes from the jar named in args[0] in two
 * class loaders of their own, as two web applications would, and says, for
 * each, the first id it issues, where its library came from, or its error.
 */
public final class TwoClassLoadersScenario {
    public static void main(String[] args) throws Exception {
        URL jar = Path.of(args[0]).toUri().toURL();
        for (String name : new String[] {"first", "second"}) {
            try (URLClassLoader loader = new URLClassLoader(new URL[] {jar}, ClassLoader.getPlatformClassLoader())) {
                Class<?> buffers = loader.loadClass(FreeableDirectByteBuffer.class.getName());
                ByteBuffer buffer = (ByteBuffer) buffers.getMethod("nativeAllocateDirect", int.class).invoke(null, 16);
                Class<?> library = loader.loadClass(NativeLibrary.class.getName());
                java.lang.reflect.Method from = library.getDeclaredMethod("loadedFrom");
                from.setAccessible(true);
                System.out.println(name + ": id=" + buffer.getLong(0) + " from=" + from.invoke(null));
            } catch (ReflectiveOperationException e) {
                Throwable cause = e.getCause() == null ? e : e.getCause();
                System.out.println(name + ": error=" + cause);
            } catch (LinkageError e) {
                // A class initialiser's error reaches the caller of invoke as it is.
                System.out.println(name + ": error=" + e);
            }
        }
    }
}
