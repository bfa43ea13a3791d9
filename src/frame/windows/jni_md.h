// SPDX-License-Identifier: Apache-2.0
/*
 * Machine-dependent JNI types and linkage for Windows x64, which the JDK's
 * jni.h includes as "jni_md.h". Written from the JNI's documented type
 * definitions, so that the DLL can be cross-built with a JDK for another OS.
 */
#ifndef PNX_WINDOWS_JNI_MD_H
#define PNX_WINDOWS_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;       /* 32 bits: long is 32-bit on Windows x64 */
typedef __int64 jlong;
typedef signed char jbyte;

#endif
