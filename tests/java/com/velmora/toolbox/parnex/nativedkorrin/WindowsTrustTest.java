// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.EnumSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Whom the loader trusts on Windows, decided on principals as a German
 * Windows names them. Windows compares principals by SID, so these stand-ins
 * are equal only to themselves; a rule that compared names with "SYSTEM" and
 * "Administrators" would refuse a default %TEMP% here.
 */
class WindowsTrustTest {
    /** A principal that is equal only to itself, as a SID is. */
    private static final class Sid implements UserPrincipal {
        private final String name;

        Sid(String name) {
            this.name = name;
        }

        @Override
        public String getName() {
            return name;
        }
    }

    private static final UserPrincipal ME = new Sid("PC\\jürgen");
    private static final UserPrincipal SYSTEM = new Sid("NT-AUTORITÄT\\SYSTEM");
    private static final UserPrincipal ADMINS = new Sid("VORDEFINIERT\\Administratoren");
    private static final UserPrincipal USERS = new Sid("VORDEFINIERT\\Benutzer");
    private static final UserPrincipal EVERYONE = new Sid("Jeder");
    private static final UserPrincipal SIGNED_IN = new Sid("NT-AUTORITÄT\\Authentifizierte Benutzer");
    /** The owner of C:\Windows, and of C:\ too, on a default Windows. */
    private static final UserPrincipal INSTALLER = new Sid("NT SERVICE\\TrustedInstaller");
    private static final Map<String, UserPrincipal> BY_NAME = Map.of("me", ME, "system", SYSTEM, "admins", ADMINS,
            "users", USERS, "everyone", EVERYONE, "installer", INSTALLER);

    private static AclEntry allow(UserPrincipal who, Set<AclEntryPermission> rights, AclEntryFlag... flags) {
        return AclEntry.newBuilder().setType(AclEntryType.ALLOW).setPrincipal(who).setPermissions(rights)
                .setFlags(flags).build();
    }

    private static final Set<AclEntryPermission> FULL = EnumSet.allOf(AclEntryPermission.class);
    /** Read and execute (icacls' RX), as the JDK decodes it. */
    private static final Set<AclEntryPermission> READ = EnumSet.of(AclEntryPermission.READ_DATA,
            AclEntryPermission.READ_NAMED_ATTRS, AclEntryPermission.EXECUTE, AclEntryPermission.READ_ATTRIBUTES,
            AclEntryPermission.READ_ACL, AclEntryPermission.SYNCHRONIZE);
    /** Modify (M): read and execute, write, and delete the entry itself. */
    private static final Set<AclEntryPermission> MODIFY = EnumSet.of(AclEntryPermission.READ_DATA,
            AclEntryPermission.READ_NAMED_ATTRS, AclEntryPermission.EXECUTE, AclEntryPermission.READ_ATTRIBUTES,
            AclEntryPermission.READ_ACL, AclEntryPermission.SYNCHRONIZE, AclEntryPermission.WRITE_DATA,
            AclEntryPermission.APPEND_DATA, AclEntryPermission.WRITE_NAMED_ATTRS, AclEntryPermission.WRITE_ATTRIBUTES,
            AclEntryPermission.DELETE);
    private static final AclEntryFlag[] INHERITED = {AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT};
    private static final AclEntryFlag[] PASSED_ON = {AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT,
        AclEntryFlag.INHERIT_ONLY};

    /** A profile as Windows makes it: full control, inherited, for SYSTEM, the Administrators and its user. */
    private static List<AclEntry> profile(boolean withAdmins) {
        List<AclEntry> acl = new ArrayList<>();
        acl.add(allow(SYSTEM, FULL, AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT));
        if (withAdmins) {
            acl.add(allow(ADMINS, FULL, AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT));
        }
        acl.add(allow(ME, FULL, AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT));
        return acl;
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        // case                                   | admins in profile | owner  | grantee  | rights        | expected
        "default %TEMP%, as its profile           | true  | me       | ''       | ''             | ''",
        "owned by the Administrators              | true  | admins   | ''       | ''             | ''",
        "Users may read                           | true  | me       | users    | READ_DATA      | ''",
        "Everyone may add files                   | true  | me       | everyone | WRITE_DATA     | its access list grants Jeder [WRITE_DATA]",
        "Users may delete entries                 | true  | me       | users    | DELETE_CHILD   | its access list grants VORDEFINIERT\\Benutzer [DELETE_CHILD]",
        "owned by another                         | true  | users    | ''       | ''             | it belongs to VORDEFINIERT\\Benutzer",
        "Administrators, whom the profile omits   | false | me       | admins   | WRITE_DATA     | its access list grants VORDEFINIERT\\Administratoren [WRITE_DATA]",
        "owned by the Windows directory's owner   | true  | installer | ''      | ''             | ''",
    })
    void trustComesFromTheProfileNotFromNames(String description, boolean adminsInProfile, String owner,
            String grantee, String rights, String expected) throws Exception {
        Set<UserPrincipal> trusted = WindowsTrust.trustedPrincipals(ME, profile(adminsInProfile), INSTALLER);
        List<AclEntry> base = profile(adminsInProfile);
        if (!grantee.isEmpty()) {
            base.add(allow(BY_NAME.get(grantee), EnumSet.of(AclEntryPermission.valueOf(rights))));
        }
        String verdict = WindowsTrust.untrusted(BY_NAME.get(owner), base, trusted, false);
        assertEquals(expected.isEmpty() ? null : expected, verdict, description);
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "a deny entry is not a grant | DENY",
        "inherit-only, for children  | INHERIT_ONLY",
    })
    void entriesThatGrantNothingHereDoNotMakeTheProfileTrustAnyone(String description, String kind) throws Exception {
        AclEntry odd = kind.equals("DENY")
                ? AclEntry.newBuilder().setType(AclEntryType.DENY).setPrincipal(EVERYONE).setPermissions(FULL).build()
                : allow(EVERYONE, FULL, AclEntryFlag.INHERIT_ONLY, AclEntryFlag.DIRECTORY_INHERIT);
        List<AclEntry> profile = profile(true);
        profile.add(odd);
        assertEquals(Set.of(ME, SYSTEM, ADMINS), WindowsTrust.trustedPrincipals(ME, profile, null),
                description);
    }

    /** A directory's name, owner and access list. */
    private static final class Dir {
        final String path;
        final UserPrincipal owner;
        final List<AclEntry> acl;

        Dir(String path, UserPrincipal owner, List<AclEntry> acl) {
            this.path = path;
            this.owner = owner;
            this.acl = acl;
        }
    }

    /**
     * The default %TEMP% and the directories above it, from the root down:
     * C:\ lets every signed-in user make folders in it (AD), and passes on
     * Modify to what they make (IO); C:\Users lets Users and Everyone read;
     * the profile, and what inherits from it, grants SYSTEM, the
     * Administrators and its user full control.
     */
    private static List<Dir> defaultTempChain() {
        List<AclEntry> root = List.of(allow(ADMINS, FULL, INHERITED), allow(SYSTEM, FULL, INHERITED),
                allow(USERS, READ, INHERITED), allow(SIGNED_IN, MODIFY, PASSED_ON),
                allow(SIGNED_IN, EnumSet.of(AclEntryPermission.APPEND_DATA)));
        List<AclEntry> users = List.of(allow(SYSTEM, FULL, INHERITED), allow(ADMINS, FULL, INHERITED),
                allow(USERS, READ), allow(USERS, READ, PASSED_ON), allow(EVERYONE, READ),
                allow(EVERYONE, READ, PASSED_ON));
        return List.of(new Dir("C:\\", INSTALLER, root), new Dir("C:\\Users", SYSTEM, users),
                new Dir("C:\\Users\\jürgen", ME, profile(true)), new Dir("AppData", ME, profile(true)),
                new Dir("Local", ME, profile(true)), new Dir("Temp", ME, profile(true)));
    }

    /** The first directory of the chain, the last being the base, that is refused, and why; or null. */
    private static String firstRefused(List<Dir> chain, UserPrincipal windowsOwner) {
        Set<UserPrincipal> trusted = WindowsTrust.trustedPrincipals(ME, profile(true), windowsOwner);
        for (int i = 0; i < chain.size(); i++) {
            Dir dir = chain.get(i);
            String verdict = WindowsTrust.untrusted(dir.owner, dir.acl, trusted, i < chain.size() - 1);
            if (verdict != null) {
                return dir.path + ": " + verdict;
            }
        }
        return null;
    }

    @Test
    void defaultTempIsTrustedWithEveryDirectoryAboveIt() {
        assertNull(firstRefused(defaultTempChain(), INSTALLER));
        // C:\ belongs to the owner of C:\Windows, whom the profile does not name.
        assertEquals("C:\\: it belongs to NT SERVICE\\TrustedInstaller", firstRefused(defaultTempChain(), null));
        // As a base, C:\ is refused: there every signed-in user may add entries, and delete what they add.
        assertEquals("C:\\: its access list grants NT-AUTORITÄT\\Authentifizierte Benutzer [WRITE_DATA, APPEND_DATA,"
                + " DELETE]", firstRefused(defaultTempChain().subList(0, 1), INSTALLER));
    }

    /**
     * One entry for Everyone added to a directory of the default chain, judged
     * above the base (AppData) and as the base (Temp). Above it, only what lets
     * Everyone delete, rename or take over what is on the way counts, and only
     * where it applies to that directory itself.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        // case                            | type  | rights                 | inherit only | above the base | as the base
        "may delete entries                | ALLOW | DELETE_CHILD           | false | [DELETE_CHILD] | [DELETE_CHILD]",
        "may delete the directory          | ALLOW | DELETE                 | false | [DELETE]       | [DELETE]",
        "may rewrite the access list       | ALLOW | WRITE_ACL              | false | [WRITE_ACL]    | [WRITE_ACL]",
        "may take the directory over       | ALLOW | WRITE_OWNER            | false | [WRITE_OWNER]  | [WRITE_OWNER]",
        "may add entries, as at C:\\        | ALLOW | WRITE_DATA APPEND_DATA | false | ''             | [WRITE_DATA, APPEND_DATA]",
        "may delete in what is made there  | ALLOW | DELETE_CHILD DELETE    | true  | ''             | [DELETE_CHILD, DELETE]",
        "may read                          | ALLOW | READ_DATA READ_ACL     | false | ''             | ''",
        "is denied everything              | DENY  | DELETE_CHILD DELETE    | false | ''             | ''",
    })
    void directoryAboveTheBaseIsJudgedOnWhatCanReplaceItsEntries(String description, AclEntryType type,
            String rights, boolean inheritOnly, String above, String asBase) {
        Set<AclEntryPermission> granted = EnumSet.noneOf(AclEntryPermission.class);
        for (String right : rights.split(" ")) {
            granted.add(AclEntryPermission.valueOf(right));
        }
        AclEntry entry = AclEntry.newBuilder().setType(type).setPrincipal(EVERYONE).setPermissions(granted)
                .setFlags(inheritOnly ? PASSED_ON : new AclEntryFlag[0]).build();
        for (String at : List.of("AppData", "Temp")) {
            List<Dir> chain = new ArrayList<>();
            for (Dir dir : defaultTempChain()) {
                List<AclEntry> acl = new ArrayList<>(dir.acl);
                if (dir.path.equals(at)) {
                    acl.add(entry);
                }
                chain.add(new Dir(dir.path, dir.owner, acl));
            }
            String expected = at.equals("AppData") ? above : asBase;
            assertEquals(expected.isEmpty() ? null : at + ": its access list grants Jeder " + expected,
                    firstRefused(chain, INSTALLER), description + " at " + at);
        }
    }

    @Test
    void directoryAboveTheBaseThatAnotherOwnsIsRefused() {
        List<Dir> chain = new ArrayList<>(defaultTempChain());
        chain.set(3, new Dir("AppData", USERS, profile(true)));
        assertEquals("AppData: it belongs to VORDEFINIERT\\Benutzer", firstRefused(chain, INSTALLER));
    }
}
