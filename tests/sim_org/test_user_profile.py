"""The real `sf` finds the signed-in user's profile: its ProfileId, the Profile record and the Profile listing agree."""

import unittest

from simorg.testing import SimulatorTestCase


class SfUserProfileTest(SimulatorTestCase):
    @classmethod
    def prepare(cls, sim):
        cls.results = cls.run_together(
            sim,
            {
                "user": (
                    ["data", "query", "--query", "SELECT ProfileId FROM User WHERE Username = 'admin@source.sim' LIMIT 1",
                     "--target-org", "src", "--json"],
                    None,
                ),
                "profiles": (["data", "query", "--query", "SELECT Id, Name FROM Profile", "--target-org", "src", "--json"],
                             None),
                "listing": (
                    ["org", "list", "metadata", "--metadata-type", "Profile", "--target-org", "src", "--json"],
                    None,
                ),
            },
        )

    def test_the_users_profile_id_is_the_id_the_profile_listing_shows(self):
        profile_id = self.assert_success(self.results["user"])["result"]["records"][0]["ProfileId"]
        listing = self.assert_success(self.results["listing"])["result"]
        self.assertIsInstance(listing, list)
        self.assertEqual([(e["fullName"], e["id"]) for e in listing], [("Admin", profile_id)])
        self.assertEqual(len(profile_id), 18)

    def test_the_profile_record_carries_its_label_not_its_full_name(self):
        records = self.assert_success(self.results["profiles"])["result"]["records"]
        profile_id = self.assert_success(self.results["user"])["result"]["records"][0]["ProfileId"]
        self.assertEqual([(r["Id"], r["Name"]) for r in records], [(profile_id, "System Administrator")])

    def test_every_request_was_understood(self):
        self.assert_no_unknown_requests()


if __name__ == "__main__":
    unittest.main()
