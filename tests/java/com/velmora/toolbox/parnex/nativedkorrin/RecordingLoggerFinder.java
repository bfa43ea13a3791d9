// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.util.ResourceBundle;

/**
 * A logging framework's System.LoggerFinder, as a jar of SLF4J's or Log4j's
 * bridge provides one: each logger it gives prints "logged: NAME LEVEL
 * MESSAGE" on System.err. A test puts it in service by a jar that holds only
 * its META-INF/services entry.
 */
public final class RecordingLoggerFinder extends System.LoggerFinder {
    @Override
    public System.Logger getLogger(String name, Module module) {
        return new System.Logger() {
            @Override
            public String getName() {
                return name;
            }

            @Override
            public boolean isLoggable(Level level) {
                return true;
            }

            @Override
            public void log(Level level, ResourceBundle bundle, String message, Throwable thrown) {
                System.err.println("logged: " + name + " " + level + " " + message);
            }

            @Override
            public void log(Level level, ResourceBundle bundle, String format, Object... params) {
                System.err.println("logged: " + name + " " + level + " " + format);
            }
        };
    }
}
