// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.io.InputStream;
import java.net.HttpURLConnection;
import java.net.ServerSocket;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Collectors;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The BufferPool bean, read by real clients of a child JVM that holds 7000
 * bytes in two handles and a raw block ({@link MonitoringScenario}): a JMX
 * connector over loopback, and the Prometheus JMX exporter's agent where the
 * suite has its jar.
 */
class NativeBufferPoolTest {
    /** How the bean is asked for: the property, the call, or not at all (the control, which finds no bean). */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "registered by -Dpnxprocess.jmx=true | -Dpnxprocess.jmx=true  | wait | true",
        "registered by register()            | -Dpnxprocess.jmx=false | call | true",
        "not registered unless asked         | -Dpnxprocess.jmx=false | wait | false",
    })
    void beanIsReadThroughAJmxConnector(String row, String property, String how, boolean registered,
            @TempDir Path dir) throws Exception {
        assumeTrue(ModuleLayer.boot().findModule("java.management.rmi").isPresent(),
                "this runtime has no JMX connector to read with");
        try (WaitingChild child = new WaitingChild(ChildJvm.command(List.of(property), MonitoringScenario.class,
                "jmx", dir.resolve("done").toString(), how), dir.resolve("done"), dir.resolve("stderr"))) {
            String url = child.lineAfter("url=");
            try (javax.management.remote.JMXConnector connector = javax.management.remote.JMXConnectorFactory
                    .connect(new javax.management.remote.JMXServiceURL(url))) {
                javax.management.MBeanServerConnection server = connector.getMBeanServerConnection();
                javax.management.ObjectName name = new javax.management.ObjectName(NativeBufferPool.OBJECT_NAME);
                assertEquals(registered, server.isRegistered(name));
                if (registered) {
                    java.lang.management.BufferPoolMXBean pool = javax.management.JMX.newMXBeanProxy(server, name,
                            java.lang.management.BufferPoolMXBean.class);
                    assertEquals(List.of("pnxprocess", 2L, 7000L, 7000L), List.of(pool.getName(), pool.getCount(),
                            pool.getMemoryUsed(), pool.getTotalCapacity()));
                    assertEquals(name, pool.getObjectName());
                }
            }
        }
    }

    /**
     * -Dpnxprocess.jmx=true registers from the class's initialiser while
     * another thread calls register(): each waited for the other, in six of
     * six runs, before register() left its lock for the initialiser.
     */
    @org.junit.jupiter.api.RepeatedTest(3)
    void registerDuringTheClassesInitialisationEnds() throws Exception {
        assumeTrue(ModuleLayer.boot().findModule("java.management").isPresent(), "no java.management here");
        ChildJvm.Result result = ChildJvm.run(List.of("-Dpnxprocess.jmx=true"), MonitoringScenario.class, "race");
        assertEquals(0, result.exitCode(), result::stderr);
        assertEquals(List.of("ended", "registered=true"), result.stdoutText().lines().collect(Collectors.toList()),
                result::stderr);
    }

    /** Two class loaders' copies: the second cannot take the first's name, nor remove its bean. */
    @org.junit.jupiter.api.Test
    void anotherClassLoadersCopyNeitherTakesNorRemovesTheBean() throws Exception {
        assumeTrue(ModuleLayer.boot().findModule("java.management").isPresent(), "no java.management here");
        ChildJvm.Result result = ChildJvm.run(MonitoringScenario.class, "loaders",
                System.getProperty("pnx.test.libraryJar"));
        assertEquals(0, result.exitCode(), result::stderr);
        assertTrue(result.stdoutText().contains(String.join(System.lineSeparator(),
                "second=IllegalStateException", "afterSecondUnregister=true", "afterUnregister=false")),
                result::stdoutText);
    }

    /** The same figures as the Prometheus JMX exporter serves them; without the property, none. */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "scraped where -Dpnxprocess.jmx=true | true",
        "absent unless asked                 | false",
    })
    void beanIsScrapedByThePrometheusJmxExporter(String row, boolean asked, @TempDir Path dir) throws Exception {
        String agent = System.getProperty("pnx.test.jmxExporterAgent");
        assumeTrue(agent != null, "the suite has no Prometheus JMX exporter");
        assumeTrue(ModuleLayer.boot().findModule("jdk.httpserver").isPresent(),
                "the exporter serves through jdk.httpserver, which this runtime leaves out");
        Path config = dir.resolve("exporter.yaml");
        Files.writeString(config, "includeObjectNames: [\"com.velmora.toolbox.parnex.nativedkorrin:*\","
                + " \"java.nio:type=BufferPool,*\"]\n");
        int port;
        try (ServerSocket free = new ServerSocket(0)) {
            port = free.getLocalPort();
        }
        List<String> flags = new ArrayList<>();
        flags.add("-javaagent:" + agent + "=127.0.0.1:" + port + ":" + config);
        flags.add("-Dpnxprocess.jmx=" + asked);
        try (WaitingChild child = new WaitingChild(ChildJvm.command(flags, MonitoringScenario.class, "wait",
                dir.resolve("done").toString()), dir.resolve("done"), dir.resolve("stderr"))) {
            child.lineAfter("ready");
            List<String> ours = scrape(port).stream().filter(line -> !line.startsWith("#"))
                    .filter(line -> line.startsWith("com_velmora_") || line.startsWith("jvm_buffer_pool_used_bytes"))
                    .sorted().collect(Collectors.toList());
            String prefix = "com_velmora_toolbox_parnex_nativedkorrin_BufferPool_";
            List<String> expected = new ArrayList<>();
            if (asked) {
                expected.addAll(List.of(prefix + "Count{name=\"pnxprocess\"} 2.0",
                        prefix + "MemoryUsed{name=\"pnxprocess\"} 7000.0",
                        prefix + "TotalCapacity{name=\"pnxprocess\"} 7000.0"));
            }
            assertEquals(expected, ours.stream().filter(line -> line.startsWith("com_velmora_"))
                    .collect(Collectors.toList()));
            // The scrape itself worked: the JDK's own pools are there either way.
            assertFalse(ours.stream().noneMatch(line -> line.startsWith("jvm_buffer_pool_used_bytes{pool=\"direct\"}")),
                    ours::toString);
        }
    }

    private static List<String> scrape(int port) throws IOException, InterruptedException {
        URL url = new URL("http://127.0.0.1:" + port + "/metrics");
        for (int attempt = 0; ; attempt++) {
            try {
                HttpURLConnection connection = (HttpURLConnection) url.openConnection();
                try (InputStream in = connection.getInputStream()) {
                    return List.of(new String(in.readAllBytes(), StandardCharsets.UTF_8).split("\n"));
                }
            } catch (IOException e) {
                if (attempt == 50) {
                    throw e;
                }
                Thread.sleep(100);
            }
        }
    }
}
