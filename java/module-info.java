// SPDX-License-Identifier: Apache-2.0
/**
 * Native direct byte buffers that are freed when the caller says so, and
 * questions about operating-system processes.
 *
 * <p>The module loads its own native library from its jar, a restricted
 * operation that JDK 24 and later warn about: grant it with
 * {@code --enable-native-access=com.velmora.toolbox.parnex.nativedkorrin}.
 */
module com.velmora.toolbox.parnex.nativedkorrin {
    exports com.velmora.toolbox.parnex.nativedkorrin;
}
