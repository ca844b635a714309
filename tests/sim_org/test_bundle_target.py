"""The product-bundle target of the simulated org: describes, relationship paths over gone records, the
grouped tag count, and saves and deletes answered as the record API answers them."""

import unittest

from simorg import bundle_target
from simorg.org import Org, describe_answer
from simorg.testing import SimulatorTestCase


def planted(role="target", **settings):
    org = Org(alias="tgt", username="u@sim", org_id="00D", user_id="005", api_version="65.0", access_token="t")
    bundle_target.plant(org, {"role": role, **settings})
    return org


def rows(org, text):
    answer, _query, _name = org.query(text, False)
    return answer["records"]


def field_of(org, sobject, name):
    described = describe_answer(sobject, org.sobjects[sobject], org.api_version)
    return next(f for f in described["fields"] if f["name"] == name)


def product_id(org, name):
    return next(r["Id"] for r in org.records["Product2"] if r["Name"] == name)


def component_of(org, child):
    wanted = product_id(org, child)
    return next(r for r in org.records["ProductRelatedComponent"] if r["ChildProductId"] == wanted)


class BundleTargetDescribeTest(unittest.TestCase):
    def test_fields_carry_the_properties_the_transfer_reads(self):
        org = planted()
        cases = [
            # (object, field, property, expected)
            ("Product2", bundle_target.EXTERNAL_ID_FIELD, "externalId", True),
            ("Product2", bundle_target.EXTERNAL_ID_FIELD, "custom", True),
            ("PricebookEntry", bundle_target.EXTERNAL_ID_FIELD, "updateable", True),
            ("Product2", "Name", "custom", False),
            ("ProductRelatedComponent", "Name", "autoNumber", True),
            ("ProductRelatedComponent", "Name", "createable", False),
            ("PricebookEntry", "ProductCode", "calculated", True),
            ("PricebookEntry", "ProductCode", "updateable", False),
            ("PricebookEntry", "Product2Id", "createable", True),
            ("PricebookEntry", "Product2Id", "updateable", False),
            ("ProductRelatedComponent", "ParentProductId", "updateable", False),
            ("ProductRelatedComponent", "ChildSellingModelId", "updateable", True),
            ("ProductRelatedComponent", "ChildSellingModelId", "relationshipName", "ChildSellingModel"),
            ("ProductRelatedComponent", "ChildSellingModelId", "referenceTo", ["ProductSellingModel"]),
        ]
        for sobject, name, prop, expected in cases:
            with self.subTest(sobject=sobject, field=name, prop=prop):
                self.assertEqual(field_of(org, sobject, name)[prop], expected)
        for name in bundle_target.REFERENCE_DATA_OBJECTS:
            self.assertIn(name, org.sobjects)
            self.assertNotIn(bundle_target.EXTERNAL_ID_FIELD, [f["name"] for f in org.sobjects[name]["fields"]])


class BundleTargetReadsTest(unittest.TestCase):
    def test_a_gone_related_record_reads_as_null_while_the_id_field_keeps_its_id(self):
        org = planted()
        wheel = component_of(org, "Wheel")
        found = rows(org, "SELECT Id, ChildSellingModelId, ChildSellingModel.Id, ChildProduct.Name, "
                          "ProductComponentGroup.Name FROM ProductRelatedComponent "
                          "WHERE ParentProduct.Name IN ('Kit', 'Nothing')")
        self.assertEqual(len(found), 1)
        self.assertEqual(found[0]["ChildSellingModelId"], wheel["ChildSellingModelId"])
        self.assertIsNone(found[0]["ChildSellingModel"])
        self.assertEqual(found[0]["ChildProduct"]["Name"], "Wheel")
        self.assertEqual(found[0]["ProductComponentGroup"]["Name"], "Parts")

    def test_the_planted_target_holds_one_fault_of_each_kind(self):
        org = planted()
        frame = rows(org, "SELECT Id, BasedOnId, BasedOn.Id FROM Product2 WHERE Name IN ('Frame')")
        self.assertTrue(frame[0]["BasedOnId"])
        self.assertIsNone(frame[0]["BasedOn"])
        prices = rows(org, "SELECT Id FROM PricebookEntry WHERE Product2.Name IN ('Kit') "
                           "AND Pricebook2.Name = 'Standard Price Book' AND ProductSellingModel.Name = 'One Time'")
        self.assertEqual(len(prices), 2)
        models = rows(org, "SELECT Id, Name FROM ProductSellingModel")
        self.assertEqual([m["Name"] for m in models], ["One Time"])
        source = planted("source", fleets={"Fleet": 3})
        self.assertEqual(len(rows(source, "SELECT Id FROM ProductSellingModel")), 2)
        fleet = rows(source, "SELECT Id FROM ProductRelatedComponent WHERE ParentProduct.Name IN ('Fleet')")
        self.assertEqual(len(fleet), 3)

    def test_the_grouped_tag_count_answers_as_an_aggregate_query(self):
        org = planted()
        wheel = component_of(org, "Wheel")["Id"]
        org.records["ExpressionSetConstraintObj"].append({"Id": "0cS000000000009AAA", "ReferenceObjectId": wheel})
        cases = [
            ("SELECT ReferenceObjectId, COUNT(Id) tagCount FROM ExpressionSetConstraintObj "
             f"WHERE ReferenceObjectId IN ('{wheel}', '0Pc000000000000AAA') GROUP BY ReferenceObjectId",
             [{"attributes": {"type": "AggregateResult"}, "ReferenceObjectId": wheel, "tagCount": 2}]),
            ("SELECT ReferenceObjectId, COUNT(Id) FROM ExpressionSetConstraintObj "
             f"WHERE ReferenceObjectId IN ('{wheel[:15]}') GROUP BY ReferenceObjectId",
             [{"attributes": {"type": "AggregateResult"}, "ReferenceObjectId": wheel, "expr0": 2}]),
            ("SELECT ReferenceObjectId, COUNT(Id) tagCount FROM ExpressionSetConstraintObj "
             "WHERE ReferenceObjectId IN ('0Pc000000000000AAA') GROUP BY ReferenceObjectId", []),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(bundle_target.grouped_count(org, text)["records"], expected)
        self.assertIsNone(bundle_target.grouped_count(org, "SELECT Id FROM ExpressionSetConstraintObj"))


def _save(org, records, create):
    def save_one(record):
        if create:
            return {"id": org.create(record["attributes"]["type"], record), "success": True, "errors": []}
        org.update(record["attributes"]["type"], record["Id"], record)
        return {"id": record["Id"], "success": True, "errors": []}

    return bundle_target.save_batch(org, records, create, save_one)


class BundleTargetWritesTest(unittest.TestCase):
    def test_an_update_that_leaves_a_dangling_reference_alone_is_refused(self):
        org = planted()
        frame = product_id(org, "Frame")
        outcomes = _save(org, [{"attributes": {"type": "Product2"}, "id": frame, "Description": "Alloy"}], False)
        self.assertEqual(outcomes, [{"id": frame, "success": False, "errors": [
            {"statusCode": "INVALID_CROSS_REFERENCE_KEY", "message": "invalid cross reference id",
             "fields": ["BasedOnId"]}]}])
        self.assertEqual(next(r for r in org.records["Product2"] if r["Id"] == frame)["Description"], "Steel")
        # Replacing the reference in the same update is accepted.
        gear = org.records["ProductClassification"][0]["Id"]
        fixed = _save(org, [{"attributes": {"type": "Product2"}, "id": frame, "BasedOnId": gear}], False)
        self.assertTrue(fixed[0]["success"])
        self.assertEqual(rows(org, "SELECT BasedOn.Code FROM Product2 WHERE Name = 'Frame'")[0]["BasedOn"]["Code"],
                         "GEAR")

    def test_one_cross_reference_error_fails_the_whole_batch(self):
        org = planted()
        kit, bell = product_id(org, "Kit"), product_id(org, "Bell")
        journal = len(org.journal)
        components = len(org.records["ProductRelatedComponent"])
        good = {"attributes": {"type": "ProductRelatedComponent"}, "ParentProductId": kit, "ChildProductId": bell}
        bad = {**good, "ChildProductId": "01t000000000000AAA"}
        outcomes = _save(org, [good, bad], True)
        self.assertEqual([o["success"] for o in outcomes], [False, False])
        self.assertEqual({o["errors"][0]["statusCode"] for o in outcomes}, {"INVALID_CROSS_REFERENCE_KEY"})
        self.assertEqual(len(org.records["ProductRelatedComponent"]), components)
        self.assertEqual(len(org.journal), journal)
        # The same good record alone is saved, and its relationships read at once.
        created = _save(org, [good], True)
        self.assertTrue(created[0]["success"])
        found = rows(org, f"SELECT ParentProduct.Name, ChildProduct.Name FROM ProductRelatedComponent "
                          f"WHERE Id = '{created[0]['id']}'")
        self.assertEqual((found[0]["ParentProduct"]["Name"], found[0]["ChildProduct"]["Name"]), ("Kit", "Bell"))

    def test_a_batch_without_bundle_records_is_saved_as_it_stands(self):
        org = planted()
        org.sobjects["Account"] = {"fields": [{"name": "Id"}, {"name": "Name"}, {"name": "ParentId"}]}
        outcomes = _save(org, [{"attributes": {"type": "Account"}, "Name": "A", "ParentId": "001000000000000AAA"}],
                         True)
        self.assertTrue(outcomes[0]["success"])

    def test_a_delete_takes_the_tags_along_and_leaves_references_to_it_dangling(self):
        org = planted()
        wheel_component = component_of(org, "Wheel")["Id"]
        wheel = product_id(org, "Wheel")

        def delete_one(record_id):
            org.delete(record_id)
            return {"id": record_id, "success": True, "errors": []}

        bundle_target.delete_batch(org, [wheel_component], delete_one)
        self.assertEqual(org.records["ExpressionSetConstraintObj"], [])
        # A component created afterwards, then its child deleted: the Id stays, the relationship reads null.
        kit = product_id(org, "Kit")
        created = _save(org, [{"attributes": {"type": "ProductRelatedComponent"}, "ParentProductId": kit,
                               "ChildProductId": wheel}], True)
        bundle_target.delete_batch(org, [wheel], delete_one)
        found = rows(org, f"SELECT ChildProductId, ChildProduct.Name FROM ProductRelatedComponent "
                          f"WHERE Id = '{created[0]['id']}'")
        self.assertEqual((found[0]["ChildProductId"], found[0]["ChildProduct"]), (wheel, None))


class SfGroupedCountTest(SimulatorTestCase):
    """The CLI asks for the columns of a query before its rows; the grouped count must answer both."""

    @classmethod
    def prepare(cls, sim):
        bundle_target.plant(sim.org("tgt"), {"role": "target"})
        cls.tagged = sim.org("tgt").records["ExpressionSetConstraintObj"][0]["ReferenceObjectId"]
        query = ("SELECT ReferenceObjectId, COUNT(Id) tagCount FROM ExpressionSetConstraintObj "
                 f"WHERE ReferenceObjectId IN ('{cls.tagged}') GROUP BY ReferenceObjectId")
        cls.result = sim.sf("data", "query", "-q", query, "-o", "tgt", "--json")

    def test_the_rows_arrive_with_their_alias(self):
        records = self.assert_success(self.result)["result"]["records"]
        self.assertEqual(records, [{"attributes": {"type": "AggregateResult"}, "ReferenceObjectId": self.tagged,
                                    "tagCount": 1}])
        self.assert_no_unknown_requests()


if __name__ == "__main__":
    unittest.main()
