/* SPDX-License-Identifier: Apache-2.0 */
/* The least loader's native (bench/load/least/): one JNI function that
 * returns a constant, so that what its first call costs is the load alone. */
#include <jni.h>

JNIEXPORT jint JNICALL Java_pnxleast_LeastLoader_value(JNIEnv *env, jclass type) {
  (void)env;
  (void)type;
  return 42;
}
