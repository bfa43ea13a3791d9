// SPDX-License-Identifier: Apache-2.0
// Direct java.nio.ByteBuffers over native heap blocks, recorded in the
// registry. These talk to the VM only through the JNIEnv they are given, so a
// test can drive them with a table of its own.
#pragma once

#include <jni.h>

namespace pnx::buffers {

// Returns a direct buffer of capacity `size` whose first eight bytes hold its
// new id, big-endian, with the position at 8. The id is written before the
// block is recorded, so no free of that id can reach the block before the
// write does. Every failure, case by case:
//  - negative size, or no block from the heap: null, nothing recorded, no VM call;
//  - no buffer from NewDirectByteBuffer: null, the block back to the heap,
//    nothing recorded, the VM's exception (if any) left pending;
//  - no memory for the record: null, the block back to the heap, the buffer's
//    local ref deleted; that id is spent, and any exception of the write
//    stays pending;
//  - FindClass or GetMethodID fails: the buffer is returned with the VM's
//    exception pending, and its block STAYS RECORDED until freed by its id,
//    which the buffer does not hold;
//  - sizes 0 to 7: the buffer is returned with the BufferOverflowException of
//    its putLong pending, and its block stays recorded until freed.
// Throws nothing.
jobject allocateDirect(JNIEnv* env, jint size) noexcept;

}  // namespace pnx::buffers
