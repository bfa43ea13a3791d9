// SPDX-License-Identifier: Apache-2.0
/**
 * Native direct byte buffers that are freed when the caller says so, and
 * questions about operating-system processes.
 *
 * <p>The module loads its own native library from its jar, a restricted
 * operation that JDK 24 and later warn about: grant it with
 * {@code --enable-native-access=com.velmora.toolbox.parnex.nativedkorrin}.
 *
 * <p>It needs {@code java.base} alone. The flight recorder's events, the
 * JMX bean and the Micrometer binder use {@code jdk.jfr},
 * {@code java.management} and Micrometer where the application has them.
 */
@SuppressWarnings("requires-automatic")
module com.velmora.toolbox.parnex.nativedkorrin {
    requires static jdk.jfr;
    requires static java.management;
    requires static micrometer.core;

    exports com.velmora.toolbox.parnex.nativedkorrin;
}
