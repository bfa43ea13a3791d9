// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.lang.ref.Reference;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.lang.management.ManagementFactory;
import java.rmi.server.RMIServerSocketFactory;
import java.util.Map;
import javax.management.remote.JMXConnectorServer;
import javax.management.remote.JMXConnectorServerFactory;
import javax.management.remote.JMXServiceURL;
import javax.management.remote.rmi.RMIConnectorServer;

/**
 * Child-JVM program for the monitoring tests. Every mode leaves the same
 * blocks outstanding, and prints them as "keep=ID raw=ID bytes=N":
 * <ul>
 * <li>a handle of 1000 bytes and one of 2000, kept open;
 * <li>a block of 4000 from nativeAllocateDirect, which no handle holds;
 * <li>in modes "leak" and "plain", also a handle of 777 bytes dropped without
 * close() (in a method named {@code leakOne}); the program waits for the leak
 * detector to report it, and prints "leaked=ID".
 * </ul>
 * Handles of 100 to 102 bytes are allocated and closed between. Modes:
 * "leak" and "still" then stay 2 s for the periodic event; "plain" ends;
 * "jmx FILE [call]" registers the bean by a call where asked, serves the
 * platform MBean server on a loopback connector, prints "url=URL" and waits
 * until FILE exists; "wait FILE" only waits so; "late GO DONE" allocates the
 * kept blocks, prints "ready" and waits for GO before it goes on as "leak",
 * then prints "recorded" and waits for DONE; "loaders JAR" has a second
 * class loader's copy of the library jar JAR meet this one's bean; "race"
 * registers the bean from two threads at once, one through the property;
 * "pin JAR [unregister]" says whether a copy of JAR in a class loader of
 * its own is collected once dropped.
 */
public final class MonitoringScenario {
    public static void main(String[] args) throws Exception {
        String mode = args[0];
        if (mode.equals("race")) {
            Jmx.registerDuringInitialisation();
            return;
        } else if (mode.equals("pin")) {
            System.out.println("collected=" + loaderIsCollected(Path.of(args[1]), args.length > 2));
            return;
        }
        FreeableBuffer first = FreeableDirectByteBuffer.allocate(1000);
        FreeableBuffer second = FreeableDirectByteBuffer.allocate(2000);
        ByteBuffer raw = FreeableDirectByteBuffer.nativeAllocateDirect(4000);
        boolean late = mode.equals("late");
        if (late) {
            System.out.println("ready");
            waitFor(Path.of(args[1]));
        }
        for (int size = 100; size < 103; size++) {
            FreeableDirectByteBuffer.allocate(size).close();
        }
        if (mode.equals("leak") || mode.equals("plain") || late) {
            System.out.println("leaked=" + leakOne());
            for (long deadline = System.nanoTime() + 30_000_000_000L; Monitoring.leaksReported() == 0; ) {
                if (System.nanoTime() > deadline) {
                    throw new AssertionError("the leak detector reported no leak within 30 s");
                }
                System.gc();
                Thread.sleep(20);
                FreeableDirectByteBuffer.allocate(64).close();   // the detector reports at an allocation
            }
        }
        System.out.println("keep=" + first.id() + " raw=" + FreeableDirectByteBuffer.idOf(raw)
                + " bytes=" + FreeableDirectByteBuffer.bytesAllocated());
        if (mode.equals("leak") || mode.equals("still") || late) {
            // The recorder's periodic thread takes up to a second to pick up a new hook.
            Thread.sleep(2000);
            if (late) {
                System.out.println("recorded");
                waitFor(Path.of(args[2]));
            }
        } else if (mode.equals("jmx")) {
            Jmx.serve(args.length > 2 && args[2].equals("call"));
            waitFor(Path.of(args[1]));
        } else if (mode.equals("loaders")) {
            Jmx.twoLoaders(Path.of(args[1]));
        } else if (mode.equals("wait")) {
            System.out.println("ready");
            waitFor(Path.of(args[1]));
        }
        // Kept to the end: a kept handle that leaked would be a second report.
        Reference.reachabilityFence(second);
        // The connector's threads would keep the JVM running.
        System.exit(0);
    }

    /**
     * Loads the library jar in a class loader of its own, allocates and closes
     * a handle there (under a recorder, that adds the periodic hook), then,
     * where asked, calls that copy's NativeBufferPool.unregister(); drops the
     * loader, and says whether the collector could take it.
     */
    private static boolean loaderIsCollected(Path libraryJar, boolean unregister) throws Exception {
        java.lang.ref.WeakReference<ClassLoader> weak = load(libraryJar, unregister);
        for (int i = 0; i < 40 && weak.get() != null; i++) {
            System.gc();
            Thread.sleep(50);
        }
        return weak.get() == null;
    }

    private static java.lang.ref.WeakReference<ClassLoader> load(Path libraryJar, boolean unregister)
            throws Exception {
        java.net.URLClassLoader loader = new java.net.URLClassLoader(new java.net.URL[] {libraryJar.toUri().toURL()},
                ClassLoader.getPlatformClassLoader());
        Class<?> buffers = Class.forName(FreeableDirectByteBuffer.class.getName(), true, loader);
        ((AutoCloseable) buffers.getMethod("allocate", int.class).invoke(null, 64)).close();
        if (unregister) {
            Class.forName(NativeBufferPool.class.getName(), true, loader).getMethod("unregister").invoke(null);
        }
        loader.close();
        return new java.lang.ref.WeakReference<>(loader);
    }

    private static long leakOne() {
        return FreeableDirectByteBuffer.allocate(777).id();
    }

    /** Apart, so that the other modes run where java.management is not. */
    private static final class Jmx {
        /**
         * Serves the platform MBean server on a connector on the loopback
         * address alone, with no registry (its address carries the stub), and
         * prints that address.
         */
        static void serve(boolean register) throws Exception {
            if (register) {
                NativeBufferPool.register();
            }
            RMIServerSocketFactory loopback = port -> new ServerSocket(port, 0, InetAddress.getLoopbackAddress());
            JMXConnectorServer server = JMXConnectorServerFactory.newJMXConnectorServer(
                    new JMXServiceURL("service:jmx:rmi://127.0.0.1"),
                    Map.of(RMIConnectorServer.RMI_SERVER_SOCKET_FACTORY_ATTRIBUTE, loopback),
                    ManagementFactory.getPlatformMBeanServer());
            server.start();
            System.out.println("url=" + server.getAddress());
        }

        /**
         * One thread's first allocation initialises FreeableDirectByteBuffer,
         * which -Dpnxprocess.jmx=true has register the bean, while another
         * thread calls register(): both must end. Prints "ended" or
         * "deadlocked".
         */
        static void registerDuringInitialisation() throws Exception {
            Thread allocating = new Thread(() -> {
                try (FreeableBuffer block = FreeableDirectByteBuffer.allocate(64)) {
                    block.id();
                }
            });
            Thread registering = new Thread(NativeBufferPool::register);
            allocating.setDaemon(true);
            registering.setDaemon(true);
            allocating.start();
            registering.start();
            allocating.join(10_000);
            registering.join(10_000);
            System.out.println(allocating.isAlive() || registering.isAlive() ? "deadlocked" : "ended");
            System.out.println("registered=" + ManagementFactory.getPlatformMBeanServer().isRegistered(
                    new javax.management.ObjectName(NativeBufferPool.OBJECT_NAME)));
        }

        /**
         * Registers this copy's bean, then has a second class loader's copy
         * of the library jar try to register its own and to unregister, and
         * prints what each step found.
         */
        static void twoLoaders(Path libraryJar) throws Exception {
            javax.management.ObjectName ours = NativeBufferPool.register();
            javax.management.MBeanServer server = ManagementFactory.getPlatformMBeanServer();
            try (java.net.URLClassLoader other = new java.net.URLClassLoader(
                    new java.net.URL[] {libraryJar.toUri().toURL()}, ClassLoader.getPlatformClassLoader())) {
                Class<?> pool = Class.forName(NativeBufferPool.class.getName(), true, other);
                try {
                    pool.getMethod("register").invoke(null);
                    System.out.println("second=registered");
                } catch (java.lang.reflect.InvocationTargetException e) {
                    System.out.println("second=" + e.getCause().getClass().getSimpleName());
                }
                pool.getMethod("unregister").invoke(null);
                System.out.println("afterSecondUnregister=" + server.isRegistered(ours));
            }
            NativeBufferPool.unregister();
            System.out.println("afterUnregister=" + server.isRegistered(ours));
        }
    }

    private static void waitFor(Path file) throws InterruptedException {
        for (int i = 0; i < 1200 && !Files.exists(file); i++) {
            Thread.sleep(100);
        }
    }
}
