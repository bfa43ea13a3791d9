package com.velmora.toolbox.parnex.nativedkorrin;

import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;

/** Child-JVM program: where the library came from, and that it works; or the load error. */
public final class BundledLibraryScenario {
    public static void main(String[] args) {
        try {
            ProcessManipulation.getPID();
        } catch (UnsatisfiedLinkError e) {
            System.out.println("error=" + e.getMessage());
            return;
        }
        String from = NativeLibrary.loadedFrom();
        System.out.println("loadedFrom=" + from);
        System.out.println("underTmp=" + from.startsWith(System.getProperty("java.io.tmpdir")));
        System.out.println("copyLeftBehind=" + Files.exists(Path.of(from)) + "/" + Files.exists(Path.of(from).getParent()));
        ByteBuffer b = FreeableDirectByteBuffer.nativeAllocateDirect(32);
        System.out.println("id=" + FreeableDirectByteBuffer.idOf(b) + " freed=" + FreeableDirectByteBuffer.free(1));
        System.out.println("alive=" + ProcessManipulation.isPIDAlive(ProcessManipulation.getPID()));
    }
}
