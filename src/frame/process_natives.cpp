// SPDX-License-Identifier: Apache-2.0
// JNI entry points of ProcessManipulation; each forwards to the OS-specific
// query of the same name.
#include "com_velmora_toolbox_parnex_nativedkorrin_ProcessManipulation.h"

#include "process/process_queries.h"

JNIEXPORT jint JNICALL
Java_com_velmora_toolbox_parnex_nativedkorrin_ProcessManipulation_getPID(JNIEnv*, jclass) {
    return pnx::process::getPID();
}

JNIEXPORT jint JNICALL
Java_com_velmora_toolbox_parnex_nativedkorrin_ProcessManipulation_getParentPID(JNIEnv*, jclass) {
    return pnx::process::getParentPID();
}

JNIEXPORT jboolean JNICALL
Java_com_velmora_toolbox_parnex_nativedkorrin_ProcessManipulation_isPIDAlive(JNIEnv*, jclass,
                                                                             jint pid) {
    return pnx::process::isPIDAlive(pid) ? JNI_TRUE : JNI_FALSE;
}
