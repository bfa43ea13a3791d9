// SPDX-License-Identifier: Apache-2.0
package pnxbench;

import io.netty.util.Version;
import io.netty.util.internal.PlatformDependent;

/** Prints how Netty allocates direct memory in this JVM, with these flags. */
public final class NettyProbe {
    private NettyProbe() {}

    public static void main(String[] args) {
        System.out.println("netty=" + Version.identify().get("netty-common").artifactVersion()
                + " java=" + Runtime.version() + " netty.hasUnsafe=" + PlatformDependent.hasUnsafe()
                + " netty.useDirectBufferNoCleaner=" + PlatformDependent.useDirectBufferNoCleaner());
    }
}
