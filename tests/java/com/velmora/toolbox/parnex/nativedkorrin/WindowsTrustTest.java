// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.EnumSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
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
    private static final Map<String, UserPrincipal> BY_NAME =
            Map.of("me", ME, "system", SYSTEM, "admins", ADMINS, "users", USERS, "everyone", EVERYONE);

    private static AclEntry allow(UserPrincipal who, Set<AclEntryPermission> rights, AclEntryFlag... flags) {
        return AclEntry.newBuilder().setType(AclEntryType.ALLOW).setPrincipal(who).setPermissions(rights)
                .setFlags(flags).build();
    }

    private static final Set<AclEntryPermission> FULL = EnumSet.allOf(AclEntryPermission.class);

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

    /** The access-list view of a directory that has just this list. */
    private static AclFileAttributeView view(List<AclEntry> acl) {
        return new AclFileAttributeView() {
            @Override
            public String name() {
                return "acl";
            }

            @Override
            public List<AclEntry> getAcl() {
                return acl;
            }

            @Override
            public void setAcl(List<AclEntry> ignored) {
                throw new UnsupportedOperationException();
            }

            @Override
            public UserPrincipal getOwner() {
                return ME;
            }

            @Override
            public void setOwner(UserPrincipal ignored) {
                throw new UnsupportedOperationException();
            }
        };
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
    })
    void trustComesFromTheProfileNotFromNames(String description, boolean adminsInProfile, String owner,
            String grantee, String rights, String expected) throws Exception {
        Set<UserPrincipal> trusted = ExtractionDirectory.Windows.trustedPrincipals(ME, view(profile(adminsInProfile)));
        List<AclEntry> base = profile(adminsInProfile);
        if (!grantee.isEmpty()) {
            base.add(allow(BY_NAME.get(grantee), EnumSet.of(AclEntryPermission.valueOf(rights))));
        }
        String verdict = ExtractionDirectory.Windows.untrusted(BY_NAME.get(owner), base, trusted);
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
        assertEquals(Set.of(ME, SYSTEM, ADMINS), ExtractionDirectory.Windows.trustedPrincipals(ME, view(profile)),
                description);
    }
}
