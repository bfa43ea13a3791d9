package pnxbench;

import com.velmora.toolbox.parnex.nativedkorrin.FreeableDirectByteBuffer;
import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.lang.reflect.Field;
import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;

/** The candidates this JVM can run, the library first and the floor second. */
final class Candidates {
    static final String LIBRARY = "pnxprocess";
    static final String FLOOR = "floor";
    static final String DIRECT_EXPLICIT = "allocateDirect+invokeCleaner";
    static final String DIRECT_GC = "allocateDirect+GC";
    static final String NETTY = "netty-noCleaner";
    static final String FFM = "ffm-arena";

    private Candidates() {}

    static final class Library implements Candidate {
        public String name() {
            return LIBRARY;
        }

        public long cycle(int size) {
            ByteBuffer b = FreeableDirectByteBuffer.nativeAllocateDirect(size);
            long id = b.getLong(0);
            FreeableDirectByteBuffer.free(id);
            return id;
        }
    }

    static final class Floor implements Candidate {
        public String name() {
            return FLOOR;
        }

        public long cycle(int size) {
            ByteBuffer b = FloorAllocator.allocate(size);
            long address = b.getLong(0);
            FloorAllocator.free(address);
            return address;
        }
    }

    static final class DirectExplicit implements Candidate {
        private static final MethodHandle INVOKE_CLEANER = invokeCleaner();

        private static MethodHandle invokeCleaner() {
            try {
                Class<?> unsafeClass = Class.forName("sun.misc.Unsafe");
                Field field = unsafeClass.getDeclaredField("theUnsafe");
                field.setAccessible(true);
                return MethodHandles.lookup()
                        .findVirtual(unsafeClass, "invokeCleaner", MethodType.methodType(void.class, ByteBuffer.class))
                        .bindTo(field.get(null));
            } catch (ReflectiveOperationException e) {
                throw new IllegalStateException(e);
            }
        }

        public String name() {
            return DIRECT_EXPLICIT;
        }

        public long cycle(int size) throws Throwable {
            ByteBuffer b = ByteBuffer.allocateDirect(size);
            INVOKE_CLEANER.invokeExact(b);
            return b.capacity();
        }
    }

    static final class DirectGc implements Candidate {
        public String name() {
            return DIRECT_GC;
        }

        public long cycle(int size) {
            return ByteBuffer.allocateDirect(size).capacity();
        }
    }

    /** Netty's allocator without cleaner, reached by reflection so that Netty stays optional. */
    static final class Netty implements Candidate {
        private static final MethodHandle ALLOCATE;
        private static final MethodHandle FREE;

        static {
            MethodHandle allocate = null;
            MethodHandle free = null;
            try {
                Class<?> pd = Class.forName("io.netty.util.internal.PlatformDependent");
                MethodHandles.Lookup lookup = MethodHandles.publicLookup();
                allocate = lookup.findStatic(pd, "allocateDirectNoCleaner",
                        MethodType.methodType(ByteBuffer.class, int.class));
                free = lookup.findStatic(pd, "freeDirectNoCleaner", MethodType.methodType(void.class, ByteBuffer.class));
            } catch (ReflectiveOperationException | LinkageError absent) {
                // left null: not available on this class path
            }
            ALLOCATE = allocate;
            FREE = free;
        }

        public String name() {
            return NETTY;
        }

        public long cycle(int size) throws Throwable {
            ByteBuffer b = (ByteBuffer) ALLOCATE.invokeExact(size);
            FREE.invokeExact(b);
            return b.capacity();
        }
    }

    /** A confined arena per cycle, from the FFM API of JDK 22 and later. */
    static final class Ffm implements Candidate {
        private static final MethodHandle OF_CONFINED;
        private static final MethodHandle ALLOCATE;
        private static final MethodHandle CLOSE;
        private static final MethodHandle BYTE_SIZE;

        static {
            MethodHandle ofConfined = null;
            MethodHandle allocate = null;
            MethodHandle close = null;
            MethodHandle byteSize = null;
            try {
                Class<?> arena = Class.forName("java.lang.foreign.Arena");
                Class<?> segment = Class.forName("java.lang.foreign.MemorySegment");
                MethodHandles.Lookup lookup = MethodHandles.publicLookup();
                ofConfined = lookup.findStatic(arena, "ofConfined", MethodType.methodType(arena))
                        .asType(MethodType.methodType(Object.class));
                allocate = lookup.findVirtual(arena, "allocate", MethodType.methodType(segment, long.class))
                        .asType(MethodType.methodType(Object.class, Object.class, long.class));
                close = lookup.findVirtual(arena, "close", MethodType.methodType(void.class))
                        .asType(MethodType.methodType(void.class, Object.class));
                byteSize = lookup.findVirtual(segment, "byteSize", MethodType.methodType(long.class))
                        .asType(MethodType.methodType(long.class, Object.class));
            } catch (ReflectiveOperationException absent) {
                // left null: this JDK has no final FFM API
            }
            OF_CONFINED = ofConfined;
            ALLOCATE = allocate;
            CLOSE = close;
            BYTE_SIZE = byteSize;
        }

        public String name() {
            return FFM;
        }

        public long cycle(int size) throws Throwable {
            Object arena = (Object) OF_CONFINED.invokeExact();
            Object segment = (Object) ALLOCATE.invokeExact(arena, (long) size);
            long bytes = (long) BYTE_SIZE.invokeExact(segment);
            CLOSE.invokeExact(arena);
            return bytes;
        }
    }

    /** Every candidate that runs here; the notes say why any is missing. */
    static List<Candidate> available(List<String> notes) {
        List<Candidate> all = new ArrayList<>(List.of(new Library(), new Floor(), new DirectExplicit(), new DirectGc()));
        for (Candidate optional : List.of(new Netty(), new Ffm())) {
            try {
                optional.cycle(64);
                all.add(optional);
            } catch (Throwable unavailable) {
                notes.add(optional.name() + " does not run on JDK " + Runtime.version().feature() + ": " + unavailable);
            }
        }
        return all;
    }
}
