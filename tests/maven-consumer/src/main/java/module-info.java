// SPDX-License-Identifier: Apache-2.0
module com.example.pnxconsumer {
    requires com.velmora.toolbox.parnex.nativedkorrin;
    exports com.example.pnxconsumer;
}
