// Direct java.nio.ByteBuffers over native heap blocks, recorded in the
// registry. These talk to the VM only through the JNIEnv they are given, so a
// test can drive them with a table of its own.
#pragma once

#include <jni.h>

namespace pnx::buffers {

// Returns a direct buffer of capacity `size` whose first eight bytes hold its
// new id, big-endian, with the position at 8; or null, with nothing recorded,
// when the heap or the VM cannot supply it (the VM's exception, if it raised
// one, is left pending). For sizes 0 to 7 the buffer is returned with the
// BufferOverflowException of its putLong pending, and its block stays
// recorded until freed. Throws nothing.
jobject allocateDirect(JNIEnv* env, jint size) noexcept;

}  // namespace pnx::buffers
