// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;

/** Child-JVM program: where the library came from, and that it works; or the load error. */
public final class BundledLibraryScenario {
    public static void main(String[] args) throws Exception {
        try {
            ProcessManipulation.getPID();
        } catch (UnsatisfiedLinkError e) {
            System.out.println("error=" + e.getMessage());
            return;
        }
        String from = NativeLibrary.loadedFrom();
        System.out.println("loadedFrom=" + from);
        String base = System.getProperty(NativeLibrary.TMPDIR_PROPERTY, "");
        Path tmp = Path.of(base.isEmpty() ? System.getProperty("java.io.tmpdir") : base).toAbsolutePath();
        Path library = Path.of(from).toAbsolutePath();
        System.out.println("underTmp=" + library.startsWith(tmp));
        System.out.println("copyLeftBehind=" + Files.exists(library) + "/" + Files.exists(library.getParent()));
        ByteBuffer b = FreeableDirectByteBuffer.nativeAllocateDirect(32);
        long id = FreeableDirectByteBuffer.idOf(b);
        System.out.println("id=" + id + " freed=" + FreeableDirectByteBuffer.free(id));
        System.out.println("alive=" + ProcessManipulation.isPIDAlive(ProcessManipulation.getPID()));
        if (args.length > 0) {
            // Stays alive, library loaded, for as long as the test wants.
            Thread.sleep(Long.parseLong(args[0]));
        }
    }
}
