// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.lang.management.BufferPoolMXBean;
import java.lang.management.ManagementFactory;
import javax.management.InstanceAlreadyExistsException;
import javax.management.InstanceNotFoundException;
import javax.management.JMException;
import javax.management.MBeanServer;
import javax.management.MalformedObjectNameException;
import javax.management.ObjectName;

/**
 * The blocks of {@link FreeableDirectByteBuffer} as a buffer pool, in the
 * shape of the JDK's own {@link BufferPoolMXBean}: the JDK's "direct" and
 * "mapped" pools never count them, and neither does Native Memory Tracking.
 *
 * <p>It is registered in the platform MBean server under {@value #OBJECT_NAME}
 * only when the application asks: by {@link #register()}, or by the system
 * property {@code -Dpnxprocess.jmx=true}, which registers it when
 * {@code FreeableDirectByteBuffer} is first used. Its attributes:
 * <ul>
 * <li>{@code Name}: {@code "pnxprocess"}.
 * <li>{@code MemoryUsed}: {@link FreeableDirectByteBuffer#bytesAllocated()},
 * the bytes of every outstanding block, however it was allocated.
 * <li>{@code TotalCapacity}: the same figure, since a block's capacity is its
 * size.
 * <li>{@code Count}: the {@link FreeableBuffer} handles that
 * {@link FreeableDirectByteBuffer#allocate(int)} made and that are not yet
 * closed. The native library keeps no count of its blocks, so this is the
 * Java side's count of handles: a block from
 * {@link FreeableDirectByteBuffer#nativeAllocateDirect(int)} is not in it; a
 * handle whose block was freed with {@code free(id)} instead of
 * {@code close()} is, until it is closed; and so is a handle that leaked, for
 * good, as its block stays allocated.
 * </ul>
 * All four are of the copy of this library in this class loader: two class
 * loaders that each load the jar keep a registry each, and the second cannot
 * register its bean under the same name.
 *
 * @since 1.0.0.0
 */
// An application that uses this class reads the module of its types itself.
@SuppressWarnings("exports")
public final class NativeBufferPool implements BufferPoolMXBean {
    /** The name that the bean is registered under, in the package's domain. */
    public static final String OBJECT_NAME = "com.velmora.toolbox.parnex.nativedkorrin:type=BufferPool,name=pnxprocess";

    private static final NativeBufferPool BEAN = new NativeBufferPool();

    private NativeBufferPool() {}

    /**
     * Registers the bean in the platform MBean server, once: a later call
     * finds it there and does nothing. The first call loads the native
     * library, as the first use of {@code FreeableDirectByteBuffer} does.
     *
     * @return the bean's name, {@value #OBJECT_NAME}
     * @throws IllegalStateException if another bean holds that name, such as
     *         the bean of another class loader's copy of this library
     */
    public static ObjectName register() {
        // Outside the lock: -Dpnxprocess.jmx=true registers from within the
        // class's initialiser, which another thread may be running meanwhile;
        // waiting for it while holding the lock that it needs would deadlock.
        FreeableDirectByteBuffer.bytesAllocated();
        return registerLoaded();
    }

    private static synchronized ObjectName registerLoaded() {
        MBeanServer server = ManagementFactory.getPlatformMBeanServer();
        ObjectName name = BEAN.getObjectName();
        try {
            server.registerMBean(BEAN, name);
        } catch (InstanceAlreadyExistsException e) {
            if (!isOurs(server, name)) {
                throw new IllegalStateException(OBJECT_NAME + " is held by another bean, such as the one of another"
                        + " class loader's copy of this library", e);
            }
        } catch (JMException e) {
            throw new IllegalStateException("the bean " + OBJECT_NAME + " could not be registered", e);
        }
        return name;
    }

    /**
     * Removes what this copy of the library registered outside its class
     * loader, each of which holds that class loader until it is removed: the
     * bean, where this copy registered it, and the flight recorder's hook for
     * the periodic event {@code pnxprocess.Outstanding}, which the first
     * allocation under a running recorder adds. An application that is
     * undeployed calls this; a later allocation under a recorder adds the
     * hook again.
     */
    public static synchronized void unregister() {
        Monitoring.removePeriodicHook();
        MBeanServer server = ManagementFactory.getPlatformMBeanServer();
        ObjectName name = BEAN.getObjectName();
        if (isOurs(server, name)) {
            try {
                server.unregisterMBean(name);
            } catch (InstanceNotFoundException e) {
                // Gone already: what was asked.
            } catch (JMException e) {
                throw new IllegalStateException("the bean " + OBJECT_NAME + " could not be unregistered", e);
            }
        }
    }

    /** Whether the bean under that name is this class loader's: its class is this one, not a namesake. */
    private static boolean isOurs(MBeanServer server, ObjectName name) {
        try {
            return server.isInstanceOf(name, NativeBufferPool.class.getName())
                    && server.getClassLoaderFor(name) == NativeBufferPool.class.getClassLoader();
        } catch (InstanceNotFoundException e) {
            return false;
        }
    }

    /** {@value #OBJECT_NAME} */
    @Override
    public ObjectName getObjectName() {
        try {
            return new ObjectName(OBJECT_NAME);
        } catch (MalformedObjectNameException e) {
            throw new AssertionError(e);
        }
    }

    /** {@code "pnxprocess"} */
    @Override
    public String getName() {
        return "pnxprocess";
    }

    /** The {@link FreeableBuffer} handles that are not yet closed (see the class's description). */
    @Override
    public long getCount() {
        return Monitoring.openHandles();
    }

    /** {@link FreeableDirectByteBuffer#bytesAllocated()} */
    @Override
    public long getTotalCapacity() {
        return FreeableDirectByteBuffer.bytesAllocated();
    }

    /** {@link FreeableDirectByteBuffer#bytesAllocated()} */
    @Override
    public long getMemoryUsed() {
        return FreeableDirectByteBuffer.bytesAllocated();
    }
}
