-- SELECT statements written the way people write them today, run through the library on every
-- database named in their "-- on:" line (all three when there is none) and compared with the
-- rows of the statement itself. {emp}, {dept} and {loc} stand for the test's tables, {q} for
-- the database's identifier quote. Statements are separated by blank lines.

SELECT e.name, d.name FROM {emp} e JOIN {dept} d ON e.dept = d.id

SELECT e.name, d.name FROM {emp} e INNER JOIN {dept} d ON e.dept = d.id WHERE e.salary > 1000

SELECT e.name, d.name AS dept_name FROM {emp} AS e INNER JOIN {dept} AS d ON d.id = e.dept AND d.opened < 5

SELECT e.name, d.name FROM {emp} e LEFT JOIN {dept} d ON e.dept = d.id

SELECT e.name, d.name FROM {emp} e LEFT OUTER JOIN {dept} d ON e.dept = d.id

SELECT e.name FROM {emp} e LEFT JOIN {dept} d ON e.dept = d.id WHERE d.name IS NULL

SELECT e.name, d.name, l.city FROM {emp} e LEFT JOIN {dept} d ON e.dept = d.id LEFT JOIN {loc} l ON l.dept = d.id

SELECT e.name, l.city FROM {emp} e LEFT JOIN {dept} d ON e.dept = d.id LEFT JOIN {loc} l ON l.dept = d.id WHERE l.city IS NOT NULL AND e.salary > 100

SELECT e.name, d.name FROM {emp} e RIGHT JOIN {dept} d ON e.dept = d.id

SELECT e.name, d.name FROM {emp} e RIGHT OUTER JOIN {dept} d ON e.dept = d.id WHERE d.id > 1

-- on: sqlite pg
SELECT e.name, d.name FROM {emp} e FULL JOIN {dept} d ON e.dept = d.id

-- on: sqlite pg
SELECT e.name, d.name FROM {emp} e FULL OUTER JOIN {dept} d ON e.dept = d.id WHERE e.id IS NULL OR d.id IS NULL

SELECT e.name, d.name FROM {emp} e CROSS JOIN {dept} d WHERE e.salary < 900

SELECT COUNT(*) FROM {emp} CROSS JOIN {loc}

SELECT e.name, l.city FROM {emp} e JOIN {loc} l USING (dept)

SELECT e.name, l.city FROM {emp} e LEFT JOIN {loc} l USING (dept) ORDER BY e.name

SELECT id, name, city FROM {emp} NATURAL JOIN {loc}

SELECT e.name, d.name, l.city FROM {emp} e JOIN {dept} d ON e.dept = d.id JOIN {loc} l ON l.dept = d.id WHERE l.city = 'oslo'

SELECT e.name, d.name FROM {emp} e JOIN {dept} d ON e.dept = d.id, {loc} l WHERE l.dept = d.id

SELECT a.name, b.name FROM {emp} a JOIN {emp} b ON a.boss = b.id

SELECT a.name, b.name FROM {emp} a LEFT JOIN {emp} b ON a.boss = b.id AND b.salary > 1000

SELECT e.name FROM {emp} e JOIN ({dept} d JOIN {loc} l ON l.dept = d.id) ON e.dept = d.id

SELECT e.name, x.total FROM {emp} e JOIN (SELECT dept, SUM(salary) AS total FROM {emp} GROUP BY dept) x ON x.dept = e.dept

SELECT e.name FROM {emp} e JOIN {dept} d ON e.dept = d.id AND (d.name = 'sales' OR d.name = 'it')

-- on: pg maria
SELECT e.name, d.name FROM {emp} e JOIN {dept} d ON e.dept = d.id WHERE e.hired BETWEEN DATE '2019-01-01' AND DATE '2021-12-31'

SELECT name FROM {emp} ORDER BY name LIMIT 3

SELECT name FROM {emp} ORDER BY salary DESC, name LIMIT 2 OFFSET 1

-- on: sqlite maria
SELECT name FROM {emp} ORDER BY id LIMIT 1, 2

SELECT name FROM {emp} WHERE salary > 100 ORDER BY id LIMIT 4

-- on: pg
SELECT name FROM {emp} ORDER BY id FETCH FIRST 3 ROWS ONLY

-- on: pg
SELECT name FROM {emp} ORDER BY id OFFSET 2 ROWS FETCH NEXT 2 ROWS ONLY

-- on: pg maria
SELECT name FROM {emp} ORDER BY id OFFSET 5 ROWS

SELECT dept, COUNT(*) FROM {emp} GROUP BY dept ORDER BY COUNT(*) DESC, dept LIMIT 2

WITH rich AS (SELECT name, salary FROM {emp} WHERE salary > 1000) SELECT name FROM rich

WITH rich AS (SELECT name, dept FROM {emp} WHERE salary > 1000), big AS (SELECT id FROM {dept} WHERE closed > 5) SELECT r.name FROM rich r JOIN big b ON b.id = r.dept

WITH RECURSIVE n (k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 5) SELECT k FROM n

WITH RECURSIVE chain (id, name, depth) AS (SELECT id, name, 0 FROM {emp} WHERE boss IS NULL UNION ALL SELECT e.id, e.name, c.depth + 1 FROM {emp} e JOIN chain c ON e.boss = c.id) SELECT name, depth FROM chain

WITH t (a, b) AS (SELECT id, salary FROM {emp}) SELECT a, b FROM t WHERE b > 500 ORDER BY a

WITH d AS (SELECT id, name FROM {dept}) SELECT e.name, d.name FROM {emp} e, d WHERE e.dept = d.id

-- on: pg
WITH x AS MATERIALIZED (SELECT id FROM {emp}) SELECT COUNT(*) FROM x

SELECT name, ROW_NUMBER() OVER (ORDER BY id) AS rn FROM {emp}

SELECT name, RANK() OVER (PARTITION BY dept ORDER BY salary DESC) r FROM {emp}

SELECT name, SUM(salary) OVER (PARTITION BY dept) AS dept_total FROM {emp}

SELECT name, COUNT(*) OVER () FROM {emp}

SELECT name, salary, AVG(salary) OVER (ORDER BY id ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING) AS moving FROM {emp}

SELECT dept, name, LAG(name) OVER (PARTITION BY dept ORDER BY id) prev FROM {emp}

SELECT e.name, d.name, DENSE_RANK() OVER (ORDER BY d.name) FROM {emp} e JOIN {dept} d ON e.dept = d.id

-- on: sqlite pg
SELECT COUNT(*) FILTER (WHERE salary > 1000) AS rich FROM {emp}

SELECT CAST(salary AS CHAR(10)) AS s FROM {emp}

SELECT CAST(id AS DECIMAL(10,2)) x, name FROM {emp}

SELECT name FROM {emp} WHERE CAST(salary AS INTEGER) > 1000

-- on: pg
SELECT salary::text AS s, id::numeric(5,1) FROM {emp}

-- on: pg
SELECT name FROM {emp} WHERE salary::int > 900

-- on: sqlite pg
SELECT name || ' (' || id || ')' AS label FROM {emp}

-- on: sqlite pg
SELECT e.name || '/' || d.name FROM {emp} e JOIN {dept} d ON e.dept = d.id

-- on: pg maria
SELECT CONCAT(name, '!') AS shout FROM {emp}

SELECT name, CASE WHEN salary > 1000 THEN 'high' WHEN salary > 500 THEN 'mid' ELSE 'low' END AS band FROM {emp}

SELECT name, CASE dept WHEN 1 THEN 'sales' WHEN 2 THEN 'it' END dept_name FROM {emp}

SELECT CASE WHEN salary > 1000 AND dept = 1 THEN 'x' ELSE 'y' END c, COUNT(*) FROM {emp} GROUP BY CASE WHEN salary > 1000 AND dept = 1 THEN 'x' ELSE 'y' END

SELECT e.name FROM {emp} e, {dept} d WHERE CASE WHEN e.salary > 1000 AND d.opened < 5 THEN 1 ELSE 0 END = 1 AND e.dept = d.id

SELECT SUM(CASE WHEN dept = 1 THEN salary ELSE 0 END) AS sales FROM {emp}

SELECT name FROM {emp} e WHERE EXISTS (SELECT 1 FROM {dept} d WHERE d.id = e.dept)

SELECT name FROM {emp} e WHERE NOT EXISTS (SELECT 1 FROM {loc} l WHERE l.dept = e.dept)

SELECT name FROM {emp} WHERE dept IN (SELECT id FROM {dept} WHERE name = 'sales')

SELECT name FROM {emp} WHERE dept NOT IN (SELECT dept FROM {loc} WHERE dept IS NOT NULL)

SELECT name, (SELECT d.name FROM {dept} d WHERE d.id = e.dept) AS dname FROM {emp} e

SELECT name FROM {emp} WHERE salary > (SELECT AVG(salary) FROM {emp})

SELECT dept FROM {emp} INTERSECT SELECT id FROM {dept}

SELECT id FROM {dept} EXCEPT SELECT dept FROM {emp}

SELECT name FROM {emp} UNION SELECT name FROM {dept}

SELECT name FROM {emp} UNION ALL SELECT city FROM {loc} ORDER BY 1

SELECT dept FROM {emp} WHERE salary > 500 INTERSECT SELECT dept FROM {loc} ORDER BY dept

-- on: pg
SELECT DISTINCT ON (dept) dept, name FROM {emp} ORDER BY dept, salary DESC

-- on: pg
SELECT DISTINCT ON (e.dept) e.dept, e.name, d.name FROM {emp} e LEFT JOIN {dept} d ON e.dept = d.id ORDER BY e.dept, e.name

SELECT DISTINCT dept FROM {emp}

SELECT {q}e{q}.{q}name{q} AS {q}Full Name{q} FROM {emp} {q}e{q}

SELECT {q}name{q}, {q}salary{q} FROM {emp} WHERE {q}salary{q} > 600

SELECT e.{q}name{q} FROM {emp} e JOIN {dept} {q}D{q} ON e.dept = {q}D{q}.id

-- on: pg maria
SELECT DATE '2020-01-01' AS d0, name FROM {emp}

-- on: pg maria
SELECT TIMESTAMP '2020-01-01 10:20:30' ts FROM {emp} WHERE id = 1

-- on: pg maria
SELECT name FROM {emp} WHERE hired >= DATE '2020-01-01'

-- on: pg
SELECT hired + INTERVAL '1 day' AS next FROM {emp}

SELECT X'41' AS b, name FROM {emp} WHERE id = 2

-- on: pg maria
SELECT N'abc' n, name FROM {emp} WHERE id = 2

-- on: pg maria
SELECT B'0101' AS bits FROM {emp} WHERE id = 3

-- on: pg
SELECT E'a\\b' AS esc FROM {emp} WHERE id = 3

-- on: pg
SELECT TIME '10:00:00' AS character FROM {emp} WHERE id = 1

SELECT dept, COUNT(*) n FROM {emp} GROUP BY dept HAVING COUNT(*) > 1

SELECT COUNT(*) FROM {emp} HAVING COUNT(*) > 100

SELECT dept dd, SUM(salary) total FROM {emp} GROUP BY dept ORDER BY total DESC

SELECT dept AS dd, MAX(salary) FROM {emp} GROUP BY dd ORDER BY dd

SELECT name AS n FROM {emp} UNION SELECT name FROM {dept} ORDER BY n

SELECT id, dept = 1 AS in_sales FROM {emp}

SELECT e.name, d.name FROM {emp} e JOIN {dept} d ON e.dept = d.id WHERE e.name LIKE '%n%' ORDER BY e.name;

SELECT name FROM {emp} WHERE name = 'Jürgen' OR name LIKE '%名%'

SELECT COALESCE(dept, 0) AS dept, NULLIF(salary, 500) FROM {emp}

SELECT UPPER(name) AS up, LOWER(name) low, LENGTH(name) FROM {emp}

-- on: pg maria
SELECT {fn UCASE(name)} up FROM {emp}

SELECT e.name, d.name FROM {oj {emp} e LEFT OUTER JOIN {dept} d ON e.dept = d.id}

SELECT e.name FROM {oj {emp} e LEFT OUTER JOIN {dept} d ON e.dept = d.id} WHERE d.id IS NULL

SELECT e.name FROM {emp} e WHERE e.id IN (SELECT boss FROM {emp} WHERE boss IS NOT NULL) AND e.dept = 1

SELECT MIN(e.salary), MAX(d.name) FROM {emp} e, {dept} d, {loc} l WHERE e.dept = d.id AND l.dept = d.id AND l.city LIKE 'o%';

SELECT * FROM {emp} e JOIN {dept} d ON e.dept = d.id

SELECT e.*, d.name FROM {emp} e LEFT JOIN {dept} d ON e.dept = d.id WHERE e.salary > 600

SELECT * FROM {emp} JOIN {loc} USING (dept)

SELECT * FROM {emp} NATURAL JOIN {loc}

SELECT * FROM {dept} d LEFT JOIN {loc} l ON l.dept = d.id WHERE l.city IS NULL
