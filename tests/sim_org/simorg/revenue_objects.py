"""Revenue Cloud records of a simulated org: product bundles and constraint models as the org keeps them.

Bundles live in Product2 (Type Bundle) with their classifications, component groups, related components,
selling model options and price book entries; constraint models are ExpressionSet records of usage type
Constraint with their definition versions (whose ConstraintModel field holds the model text), versions
(IsActive) and ExpressionSetConstraintObj tags. Records are written flat, with Id lookups; `link` fills
the relationship members (`ParentProduct`, `ChildProduct`, ...) that queries select, as an org would.
"""

import copy

from simorg import metadata_tree

# (object, lookup field, relationship member, referenced object)
RELATIONSHIPS = [
    ("Product2", "BasedOnId", "BasedOn", "ProductClassification"),
    ("ProductClassification", "ParentProductClassificationId", "ParentProductClassification", "ProductClassification"),
    ("ProductComponentGroup", "ParentProductId", "ParentProduct", "Product2"),
    ("ProductComponentGroup", "ParentGroupId", "ParentGroup", "ProductComponentGroup"),
    ("ProductRelatedComponent", "ParentProductId", "ParentProduct", "Product2"),
    ("ProductRelatedComponent", "ChildProductId", "ChildProduct", "Product2"),
    ("ProductRelatedComponent", "ChildProductClassificationId", "ChildProductClassification", "ProductClassification"),
    ("ProductRelatedComponent", "ProductComponentGroupId", "ProductComponentGroup", "ProductComponentGroup"),
    ("ProductRelatedComponent", "ProductRelationshipTypeId", "ProductRelationshipType", "ProductRelationshipType"),
    ("ProductRelatedComponent", "ParentSellingModelId", "ParentSellingModel", "ProductSellingModel"),
    ("ProductRelatedComponent", "ChildSellingModelId", "ChildSellingModel", "ProductSellingModel"),
    ("ProductSellingModelOption", "Product2Id", "Product2", "Product2"),
    ("ProductSellingModelOption", "ProductSellingModelId", "ProductSellingModel", "ProductSellingModel"),
    ("PricebookEntry", "Product2Id", "Product2", "Product2"),
    ("PricebookEntry", "Pricebook2Id", "Pricebook2", "Pricebook2"),
    ("PricebookEntry", "ProductSellingModelId", "ProductSellingModel", "ProductSellingModel"),
    ("ExpressionSet", "ExpressionSetDefinitionId", "ExpressionSetDefinition", "ExpressionSetDefinition"),
    ("ExpressionSetDefinitionVersion", "ExpressionSetDefinitionId", "ExpressionSetDefinition", "ExpressionSetDefinition"),
    ("ExpressionSetVersion", "ExpressionSetId", "ExpressionSet", "ExpressionSet"),
]

# The plain fields of each object, beyond Id and the lookups above; types as the describe gives them.
_PLAIN_FIELDS = {
    "Product2": [("Name", "string"), ("Type", "picklist"), ("Description", "textarea"), ("IsActive", "boolean")],
    "ProductClassification": [("Name", "string"), ("Code", "string")],
    "ProductComponentGroup": [("Name", "string"), ("Sequence", "int")],
    "ProductRelatedComponent": [("Quantity", "double"), ("IsDefault", "boolean")],
    "ProductSellingModelOption": [("IsDefault", "boolean")],
    "PricebookEntry": [("UnitPrice", "currency"), ("IsActive", "boolean")],
    "ProductSellingModel": [("Name", "string")],
    "ProductRelationshipType": [("Name", "string")],
    "Pricebook2": [("Name", "string"), ("IsStandard", "boolean")],
    "ExpressionSetDefinition": [("DeveloperName", "string"), ("NamespacePrefix", "string")],
    "ExpressionSet": [("Name", "string"), ("ApiName", "string"), ("UsageType", "picklist")],
    "ExpressionSetDefinitionVersion": [
        ("DeveloperName", "string"),
        ("Status", "picklist"),
        ("VersionNumber", "int"),
        ("ConstraintModel", "textarea"),
    ],
    "ExpressionSetVersion": [("ApiName", "string"), ("IsActive", "boolean")],
    "ExpressionSetConstraintObj": [
        ("ExpressionSetId", "reference"),
        ("ReferenceObjectId", "reference"),
        ("ConstraintModelTag", "string"),
        ("ConstraintModelTagType", "picklist"),
    ],
}

# The first API version in which the bundle and constraint-model documents exist.
DOCUMENTS_API_VERSION = "67.0"


def describe(name):
    """The sobjects entry of one Revenue Cloud object, in the simulator's short form."""
    fields = [{"name": "Id", "type": "id", "length": 18, "createable": False, "updateable": False, "nillable": False}]
    for field_name, field_type in _PLAIN_FIELDS[name]:
        fields.append({"name": field_name, "type": field_type})
    for owner, lookup, relationship, target in RELATIONSHIPS:
        if owner == name:
            fields.append({"name": lookup, "type": "reference", "referenceTo": [target], "relationshipName": relationship})
    return {"label": name, "fields": fields}


def add_revenue_cloud(org, content, api_version=DOCUMENTS_API_VERSION, objects=None):
    """Gives `org` the Revenue Cloud objects (all of them, or only `objects`) and the records of `content`.

    `content` maps an object name to flat records (with Ids); the org reports `api_version`.
    """
    with org.lock:
        org.api_version = api_version
        for name in objects if objects is not None else _PLAIN_FIELDS:
            org.sobjects[name] = describe(name)
            org.records.setdefault(name, [])
        for name, rows in content.items():
            org.records.setdefault(name, []).extend(copy.deepcopy(rows))
        link(org)


def link(org):
    """Fills every relationship member from its lookup, so dotted paths in queries find the related record."""
    with org.lock:
        by_id = {}
        for name, rows in org.records.items():
            for row in rows:
                if row.get("Id"):
                    by_id[row["Id"]] = (name, row)
        for owner, lookup, relationship, _target in RELATIONSHIPS:
            for row in org.records.get(owner, []):
                found = by_id.get(row.get(lookup))
                if found is None:
                    row[relationship] = None
                    continue
                target_name, target = found
                flat = {k: v for k, v in target.items() if not isinstance(v, dict)}
                flat["attributes"] = {"type": target_name}
                row[relationship] = flat


def bundle_orgs():
    """The source and target content of the bundle Laptop Pro and the constraint model Laptop_Rules.

    The target lacks the warranty child and prices the bundle lower; the model is at V2 (active) in the
    source and V1 (active) in the target.
    """
    source = {
        "ProductClassification": [
            {"Id": "11BS00000000001AAA", "Code": "HARDWARE", "Name": "Hardware"},
            {"Id": "11BS00000000002AAA", "Code": "LAPTOPS", "Name": "Laptops",
             "ParentProductClassificationId": "11BS00000000001AAA"},
        ],
        "Product2": [
            {"Id": "01tS00000000001AAA", "Name": "Laptop Pro", "Type": "Bundle", "Description": "Workstation & dock",
             "IsActive": True, "BasedOnId": "11BS00000000002AAA"},
            {"Id": "01tS00000000002AAA", "Name": "Dock", "Description": "USB-C", "IsActive": True},
            {"Id": "01tS00000000003AAA", "Name": "Warranty", "Description": None, "IsActive": False},
        ],
        "Pricebook2": [{"Id": "01sS00000000001AAA", "Name": "Standard Price Book", "IsStandard": True}],
        "ProductSellingModel": [{"Id": "0jPS00000000001AAA", "Name": "One Time"}],
        "ProductRelationshipType": [{"Id": "0yoS00000000001AAA", "Name": "Bundle Component"}],
        "ProductComponentGroup": [
            {"Id": "0PgS00000000001AAA", "Name": "Accessories", "Sequence": 1, "ParentProductId": "01tS00000000001AAA"},
        ],
        "ProductRelatedComponent": [
            {"Id": "0PcS00000000001AAA", "ParentProductId": "01tS00000000001AAA", "ChildProductId": "01tS00000000002AAA",
             "ProductComponentGroupId": "0PgS00000000001AAA", "ProductRelationshipTypeId": "0yoS00000000001AAA",
             "Quantity": 1, "IsDefault": True},
            {"Id": "0PcS00000000002AAA", "ParentProductId": "01tS00000000001AAA", "ChildProductId": "01tS00000000003AAA",
             "Quantity": 2, "IsDefault": False},
        ],
        "ProductSellingModelOption": [
            {"Id": "0iOS00000000001AAA", "Product2Id": "01tS00000000001AAA", "ProductSellingModelId": "0jPS00000000001AAA",
             "IsDefault": True},
        ],
        "PricebookEntry": [
            {"Id": "01uS00000000001AAA", "Product2Id": "01tS00000000001AAA", "Pricebook2Id": "01sS00000000001AAA",
             "UnitPrice": 1999.5, "IsActive": True},
        ],
        "ExpressionSetDefinition": [
            {"Id": "9QAS00000000001AAA", "DeveloperName": "Laptop_Rules", "NamespacePrefix": None},
            {"Id": "9QAS00000000009AAA", "DeveloperName": "Vendor_Rules", "NamespacePrefix": "vnd"},
        ],
        "ExpressionSet": [
            {"Id": "9QLS00000000001AAA", "Name": "Laptop Rules", "ApiName": "Laptop_Rules", "UsageType": "Constraint",
             "ExpressionSetDefinitionId": "9QAS00000000001AAA"},
            {"Id": "9QLS00000000009AAA", "Name": "Vendor Rules", "ApiName": "Vendor_Rules", "UsageType": "Constraint",
             "ExpressionSetDefinitionId": "9QAS00000000009AAA"},
        ],
        "ExpressionSetDefinitionVersion": [
            {"Id": "9QMS00000000001AAA", "DeveloperName": "Laptop_Rules_V1", "Status": "Inactive", "VersionNumber": 1,
             "ExpressionSetDefinitionId": "9QAS00000000001AAA", "ConstraintModel": "constraint Dock -> Laptop;"},
            {"Id": "9QMS00000000002AAA", "DeveloperName": "Laptop_Rules_V2", "Status": "Active", "VersionNumber": 2,
             "ExpressionSetDefinitionId": "9QAS00000000001AAA",
             "ConstraintModel": "constraint Dock -> Laptop;\nconstraint Warranty -> Laptop;"},
        ],
        "ExpressionSetVersion": [
            {"Id": "9QVS00000000001AAA", "ApiName": "Laptop_Rules_V1", "IsActive": False,
             "ExpressionSetId": "9QLS00000000001AAA"},
            {"Id": "9QVS00000000002AAA", "ApiName": "Laptop_Rules_V2", "IsActive": True,
             "ExpressionSetId": "9QLS00000000001AAA"},
        ],
        "ExpressionSetConstraintObj": [
            {"Id": "0cSS00000000001AAA", "ExpressionSetId": "9QLS00000000001AAA", "ReferenceObjectId": "01tS00000000001AAA",
             "ConstraintModelTag": "Laptop", "ConstraintModelTagType": "Product"},
            {"Id": "0cSS00000000002AAA", "ExpressionSetId": "9QLS00000000001AAA", "ReferenceObjectId": "0PcS00000000001AAA",
             "ConstraintModelTag": "Dock", "ConstraintModelTagType": "ProductComponent"},
        ],
    }
    target = {
        "ProductClassification": [{"Id": "11BT00000000001AAA", "Code": "LAPTOPS", "Name": "Laptops"}],
        "Product2": [
            {"Id": "01tT00000000001AAA", "Name": "Laptop Pro", "Type": "Bundle", "Description": "Workstation & dock",
             "IsActive": True, "BasedOnId": "11BT00000000001AAA"},
            {"Id": "01tT00000000002AAA", "Name": "Dock", "Description": "USB-C", "IsActive": True},
        ],
        "Pricebook2": [{"Id": "01sT00000000001AAA", "Name": "Standard Price Book", "IsStandard": True}],
        "ProductRelationshipType": [{"Id": "0yoT00000000001AAA", "Name": "Bundle Component"}],
        "ProductComponentGroup": [
            {"Id": "0PgT00000000001AAA", "Name": "Accessories", "Sequence": 1, "ParentProductId": "01tT00000000001AAA"},
        ],
        "ProductRelatedComponent": [
            {"Id": "0PcT00000000001AAA", "ParentProductId": "01tT00000000001AAA", "ChildProductId": "01tT00000000002AAA",
             "ProductComponentGroupId": "0PgT00000000001AAA", "ProductRelationshipTypeId": "0yoT00000000001AAA",
             "Quantity": 1, "IsDefault": True},
        ],
        "PricebookEntry": [
            {"Id": "01uT00000000001AAA", "Product2Id": "01tT00000000001AAA", "Pricebook2Id": "01sT00000000001AAA",
             "UnitPrice": 1899, "IsActive": True},
        ],
        "ExpressionSetDefinition": [{"Id": "9QAT00000000001AAA", "DeveloperName": "Laptop_Rules", "NamespacePrefix": None}],
        "ExpressionSet": [
            {"Id": "9QLT00000000001AAA", "Name": "Laptop Rules", "ApiName": "Laptop_Rules", "UsageType": "Constraint",
             "ExpressionSetDefinitionId": "9QAT00000000001AAA"},
        ],
        "ExpressionSetDefinitionVersion": [
            {"Id": "9QMT00000000001AAA", "DeveloperName": "Laptop_Rules_V1", "Status": "Active", "VersionNumber": 1,
             "ExpressionSetDefinitionId": "9QAT00000000001AAA", "ConstraintModel": "constraint Dock -> Laptop;"},
            {"Id": "9QMT00000000002AAA", "DeveloperName": "Laptop_Rules_V2", "Status": "Inactive", "VersionNumber": 2,
             "ExpressionSetDefinitionId": "9QAT00000000001AAA", "ConstraintModel": ""},
        ],
        "ExpressionSetVersion": [
            {"Id": "9QVT00000000001AAA", "ApiName": "Laptop_Rules_V1", "IsActive": True,
             "ExpressionSetId": "9QLT00000000001AAA"},
            {"Id": "9QVT00000000002AAA", "ApiName": "Laptop_Rules_V2", "IsActive": False,
             "ExpressionSetId": "9QLT00000000001AAA"},
        ],
        "ExpressionSetConstraintObj": [],
    }
    return source, target


def configure(org, settings):
    """Sets up `org` from the "revenueCloud" member of the simulator's --config for its alias.

    {"side": "source" | "target", "apiVersion": "67.0", "objects": [...]}: the content of `bundle_orgs` for
    that side (the target's by default), the API version the org reports, and the objects it has (all of
    them when absent).
    """
    register_expression_set_types()
    source, target = bundle_orgs()
    content = source if settings.get("side") == "source" else target
    add_revenue_cloud(org, content, settings.get("apiVersion", DOCUMENTS_API_VERSION), settings.get("objects"))


# The metadata types behind a constraint model, stored one file per component like flows.
_EXPRESSION_SET_TYPES = [
    metadata_tree.FileType("ExpressionSetDefinition", "expressionSetDefinition", "expressionSetDefinition", False, "9QA"),
    metadata_tree.FileType("ExpressionSetDefinitionVersion", "expressionSetVersion", "expressionSetVersion", False, "9QM"),
]


def register_expression_set_types():
    """Lets the orgs list, retrieve and deploy expression set definitions and their versions."""
    for file_type in _EXPRESSION_SET_TYPES:
        if file_type.name not in metadata_tree.FILE_TYPE_BY_NAME:
            metadata_tree.FILE_TYPES.append(file_type)
            metadata_tree.FILE_TYPE_BY_NAME[file_type.name] = file_type
