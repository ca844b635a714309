"""The simulated Salesforce org that the tests run the real `sf` against."""
