"""The Revenue Cloud records of the simulated org answer the queries the bundle and model code sends."""

import unittest

from simorg import revenue_objects
from simorg.org import Org


def seeded(which=0, **options):
    org = Org(alias="src", username="u@sim", org_id="00D", user_id="005", api_version="62.0", access_token="t")
    revenue_objects.add_revenue_cloud(org, revenue_objects.bundle_orgs()[which], **options)
    return org


def run(org, text):
    answer, _query, _name = org.query(text, False)
    return answer["records"]


class RevenueObjectsTest(unittest.TestCase):
    def test_bundle_queries_select_relationship_members(self):
        org = seeded()
        bundles = run(org, "SELECT Id, Name, BasedOn.Code FROM Product2 WHERE Type = 'Bundle' "
                           "AND Name IN ('Laptop Pro') ORDER BY Id")
        self.assertEqual([(b["Id"], b["BasedOn"]["Code"]) for b in bundles], [("01tS00000000001AAA", "LAPTOPS")])
        components = run(org, "SELECT Id, ChildProduct.Name, ProductComponentGroup.Name FROM ProductRelatedComponent "
                              "WHERE ParentProductId IN ('01tS00000000001AAA')")
        self.assertEqual(
            [(c["ChildProduct"]["Name"], c["ProductComponentGroup"] and c["ProductComponentGroup"]["Name"])
             for c in components],
            [("Dock", "Accessories"), ("Warranty", None)],
        )
        groups = run(org, "SELECT Id FROM ProductComponentGroup WHERE ParentProduct.Name IN ('Laptop Pro')")
        self.assertEqual([g["Id"] for g in groups], ["0PgS00000000001AAA"])
        entry = run(org, "SELECT Id, Product2.Name, Pricebook2.Name, Pricebook2.IsStandard FROM PricebookEntry "
                         "WHERE Product2Id IN ('01tS00000000001AAA')")[0]
        self.assertEqual((entry["Product2"]["Name"], entry["Pricebook2"]["IsStandard"]), ("Laptop Pro", True))

    def test_constraint_models_keep_their_namespace_versions_and_tags(self):
        org = seeded()
        models = run(
            org,
            "SELECT Id, Name, ApiName, ExpressionSetDefinition.NamespacePrefix FROM ExpressionSet "
            "WHERE UsageType = 'Constraint' ORDER BY ApiName",
        )
        self.assertEqual(
            [(m["ApiName"], m["ExpressionSetDefinition"]["NamespacePrefix"]) for m in models],
            [("Laptop_Rules", None), ("Vendor_Rules", "vnd")],
        )
        versions = run(
            org,
            "SELECT Id, DeveloperName, Status FROM ExpressionSetDefinitionVersion "
            "WHERE ExpressionSetDefinition.DeveloperName = 'Laptop_Rules' ORDER BY VersionNumber",
        )
        self.assertEqual([(v["DeveloperName"], v["Status"]) for v in versions],
                         [("Laptop_Rules_V1", "Inactive"), ("Laptop_Rules_V2", "Active")])
        active = run(org, "SELECT Id, ApiName, IsActive FROM ExpressionSetVersion WHERE ExpressionSet.ApiName = 'Laptop_Rules'")
        self.assertEqual([(v["ApiName"], v["IsActive"]) for v in active],
                         [("Laptop_Rules_V1", False), ("Laptop_Rules_V2", True)])
        tags = run(org, "SELECT ReferenceObjectId, ConstraintModelTag FROM ExpressionSetConstraintObj "
                        "WHERE ExpressionSetId = '9QLS00000000001AAA'")
        self.assertEqual([t["ConstraintModelTag"] for t in tags], ["Laptop", "Dock"])

    def test_writes_are_linked_again(self):
        org = seeded(1)
        org.create("ExpressionSetConstraintObj", {"ExpressionSetId": "9QLT00000000001AAA",
                                                  "ReferenceObjectId": "01tT00000000001AAA",
                                                  "ConstraintModelTag": "Laptop", "ConstraintModelTagType": "Product"})
        org.update("ExpressionSetVersion", "9QVT00000000001AAA", {"IsActive": False})
        revenue_objects.link(org)
        self.assertEqual(len(run(org, "SELECT Id FROM ExpressionSetConstraintObj WHERE ExpressionSetId = '9QLT00000000001AAA'")), 1)
        self.assertEqual(run(org, "SELECT Id FROM ExpressionSetVersion WHERE IsActive = true"), [])

    def test_the_version_gate_and_missing_objects(self):
        old = seeded(1, api_version="66.0")
        self.assertEqual(old.api_version, "66.0")
        partial = seeded(1, objects=["Product2", "ProductClassification"])
        self.assertIn("Product2", partial.sobjects)
        self.assertNotIn("ExpressionSet", partial.sobjects)
        self.assertEqual(revenue_objects.describe("ProductRelatedComponent")["fields"][-1]["relationshipName"],
                         "ChildSellingModel")

    def test_configure_gives_each_side_its_content_and_version(self):
        for side, product_id in (("source", "01tS00000000001AAA"), ("target", "01tT00000000001AAA")):
            org = Org(alias="x", username="u@sim", org_id="00D", user_id="005", api_version="62.0",
                      access_token="t")
            revenue_objects.configure(org, {"side": side, "apiVersion": "66.0"})
            self.assertEqual(org.api_version, "66.0")
            self.assertEqual([p["Id"] for p in run(org, "SELECT Id FROM Product2 WHERE Type = 'Bundle'")],
                             [product_id])


if __name__ == "__main__":
    unittest.main()
