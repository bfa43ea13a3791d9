// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The rows of platforms.tsv, which the build puts beside the test classes: each a map from column to cell,
 * with "-" read as the empty string.
 */
final class PlatformTable {
    private PlatformTable() {
    }

    static List<Map<String, String>> rows() {
        try (InputStream in = PlatformTable.class.getResourceAsStream("platforms.tsv")) {
            if (in == null) {
                throw new IllegalStateException("platforms.tsv is not beside the test classes");
            }
            BufferedReader reader = new BufferedReader(new InputStreamReader(in, StandardCharsets.UTF_8));
            List<String> columns = null;
            List<Map<String, String>> rows = new ArrayList<>();
            for (String line = reader.readLine(); line != null; line = reader.readLine()) {
                if (line.isEmpty() || line.startsWith("#")) {
                    continue;
                }
                List<String> cells = Arrays.asList(line.split("\t", -1));
                if (columns == null) {
                    columns = cells;
                    continue;
                }
                if (cells.size() != columns.size()) {
                    throw new IllegalStateException("platforms.tsv: " + line + ": not " + columns.size() + " cells");
                }
                Map<String, String> row = new HashMap<>();
                for (int i = 0; i < cells.size(); i++) {
                    row.put(columns.get(i), cells.get(i).equals("-") ? "" : cells.get(i));
                }
                rows.add(row);
            }
            return rows;
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }
}
